#pragma once
// The credential store: where account secrets and CDN authentication keys
// live instead of the configuration file.
//
// Two backends: the Secret Service (libsecret) for the program, and one in
// memory for tests and demo mode. Every call is synchronous.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/common/uuid.h"

namespace ostrel {

struct StorageProfile;

// The one error of every store operation. Its display text is
// "Keychain error: " and the text of the underlying failure.
struct KeychainError {
  std::string text;

  std::string fmt() const { return "Keychain error: " + text; }
  bool operator==(const KeychainError&) const = default;

  static KeychainError platform_failure(std::string_view detail);  // "Platform secure storage failure: ..."
  static KeychainError no_storage_access(std::string_view detail);  // "Couldn't access platform secure storage: ..."
  static KeychainError bad_encoding();                              // "Data is not UTF-8 encoded"
};

template <class T>
using KeychainResult = Result<T, KeychainError>;

inline constexpr std::string_view kCredentialService = "app.OstrelManager.client";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret, or none when no entry exists.
  virtual KeychainResult<std::optional<std::string>> get(std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual KeychainResult<void> set(std::string_view account, std::string_view secret) = 0;
  // Succeeds also when there is no entry.
  virtual KeychainResult<void> remove(std::string_view account) = 0;
};

// The Secret Service backend for `service`: attributes "service" and
// "account" identify an entry; the secret goes to the keyring only.
std::unique_ptr<CredentialStore> open_secret_service_store(std::string service = std::string(kCredentialService));

// Entries in this process only.
class MemoryCredentialStore final : public CredentialStore {
 public:
  KeychainResult<std::optional<std::string>> get(std::string_view account) override;
  KeychainResult<void> set(std::string_view account, std::string_view secret) override;
  KeychainResult<void> remove(std::string_view account) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
};

// The limits every backend keeps, so that a name or secret accepted here is
// accepted by every platform's store: the account name at most 513 bytes,
// the whole target name (account, ".", service) at most 32767, the secret at
// most 2560 bytes as UTF-16. Also refuses what would be cut short on the way
// (a NUL in a name) or cannot be stored as text.
KeychainResult<void> check_credential_account(std::string_view account, std::string_view service);
KeychainResult<void> check_credential_secret(std::string_view secret);

// "s3acct|" host "|" region "|" access key id, the host without user
// information and port and in its written case (the whole endpoint text when
// it has no host).
std::string s3_secret_account(std::string_view endpoint, std::string_view region, std::string_view access_key_id);
std::string s3_secret_account(const StorageProfile& profile);

// bucket id ":cdn:" domain id, both as lower-case hyphenated text.
std::string cdn_key_account(const Uuid& bucket_id, const Uuid& domain_id);

}  // namespace ostrel
