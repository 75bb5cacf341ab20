#pragma once
// Value types shared by the storage client, the share links and the
// configuration records.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/common/uuid.h"

namespace ostrel {

// A UTC instant.
using DateTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct Credentials {
  std::string access_key_id;
  std::string secret_access_key;
};

// A public or CDN domain of a bucket. The CDN authentication key itself lives
// in the credential store; has_cdn_auth_key only records that one was stored.
struct PublicDomain {
  Uuid id;
  std::string scheme;  // without "://", normally "http" or "https"
  std::string host;    // may carry ":" and a port, even a path, as typed
  bool has_cdn_auth_key = false;

  // scheme "://" host, normalised; none when that is not a usable URL.
  std::optional<std::string> base_url() const;

  bool operator==(const PublicDomain&) const = default;
};

// One bucket of one account as the program sees it; built from the accounts,
// never stored.
struct BucketEntry {
  Uuid id;
  std::string bucket_name;
  std::optional<std::string> display_name;
  std::string endpoint;
  std::string region;
  std::string access_key_id;
  std::vector<PublicDomain> public_domains;

  bool operator==(const BucketEntry&) const = default;
};

}  // namespace ostrel
