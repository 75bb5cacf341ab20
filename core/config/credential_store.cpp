/*
 * Checks names and secrets against the limits every credential backend keeps, implements the
 * in-memory store, and builds entry names. Each store operation first checks the account name with
 * check_credential_account, and set also checks the secret, before touching any entries. The
 * memory store guards its map with one mutex. The name builders turn a profile or a bucket and
 * domain pair into the account text the stores are keyed by.
 */
#include "core/config/credential_store.h"

#include "core/config/config_records.h"
#include "core/common/text.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

constexpr std::size_t kMaxUserBytes = 513;
constexpr std::size_t kMaxTargetBytes = 32767;
constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

KeychainError too_long(std::string_view attribute, std::size_t limit) {
  return KeychainError{"Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
                       std::to_string(limit) + " chars"};
}

KeychainError invalid(std::string_view attribute, std::string_view reason) {
  return KeychainError{"Attribute " + std::string(attribute) + " is invalid: " + std::string(reason)};
}

// UTF-16 code units of a valid UTF-8 text: one per code point, two above
// U+FFFF (the four-byte sequences).
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    // Counts only bytes that start a sequence: é (two bytes) counts 1, a four-byte emoji counts 2,
    // so the secret limit of 2560 bytes allows 1280 units.
    if ((b & 0xC0) != 0x80) units += (b >= 0xF0) ? 2 : 1;
  }
  return units;
}

}  // namespace

KeychainError KeychainError::platform_failure(std::string_view detail) {
  return KeychainError{"Platform secure storage failure: " + std::string(detail)};
}

KeychainError KeychainError::no_storage_access(std::string_view detail) {
  return KeychainError{"Couldn't access platform secure storage: " + std::string(detail)};
}

KeychainError KeychainError::bad_encoding() { return KeychainError{"Data is not UTF-8 encoded"}; }

KeychainResult<void> check_credential_account(std::string_view account, std::string_view service) {
  if (account.size() > kMaxUserBytes) return fail(too_long("user", kMaxUserBytes));
  // The 1 is the separator between account and service, so the account and the service are checked
  // together as well as the account alone.
  std::size_t target = account.size() + 1 + service.size();
  if (target > kMaxTargetBytes) return fail(too_long("target", kMaxTargetBytes));
  // Checked after the lengths, so an overlong name that also holds a NUL reports its length.
  if (account.find('\0') != std::string_view::npos || service.find('\0') != std::string_view::npos) {
    return fail(invalid("user", "cannot contain a NUL character"));
  }
  return {};
}

KeychainResult<void> check_credential_secret(std::string_view secret) {
  if (!is_valid_utf8(secret)) return fail(KeychainError::bad_encoding());
  // Encoding is checked first because utf16_units relies on valid UTF-8 to count correctly.
  if (2 * utf16_units(secret) > kMaxSecretUtf16Bytes) {
    return fail(too_long("password encoded as UTF-16", kMaxSecretUtf16Bytes));
  }
  return {};
}

KeychainResult<std::optional<std::string>> MemoryCredentialStore::get(std::string_view account) {
  // Names are checked before taking the lock, so a rejected name never waits on the mutex.
  if (auto ok = check_credential_account(account, kCredentialService); !ok) return ok.failure();
  std::lock_guard lock(mutex_);
  // The std::less<> comparator lets the string_view key be looked up without first building a
  // std::string.
  auto it = entries_.find(account);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

KeychainResult<void> MemoryCredentialStore::set(std::string_view account, std::string_view secret) {
  if (auto ok = check_credential_account(account, kCredentialService); !ok) return ok;
  if (auto ok = check_credential_secret(secret); !ok) return ok;
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(account), std::string(secret));
  return {};
}

KeychainResult<void> MemoryCredentialStore::remove(std::string_view account) {
  if (auto ok = check_credential_account(account, kCredentialService); !ok) return ok;
  std::lock_guard lock(mutex_);
  // An absent entry is not an error, matching the interface's rule for remove.
  if (auto it = entries_.find(account); it != entries_.end()) entries_.erase(it);
  return {};
}

std::string s3_secret_account(std::string_view endpoint, std::string_view region, std::string_view access_key_id) {
  std::string name = "s3acct|";
  name += url_host(endpoint).value_or(endpoint);
  name += '|';
  name += region;
  name += '|';
  name += access_key_id;
  return name;
}

std::string s3_secret_account(const StorageProfile& profile) {
  return s3_secret_account(profile.endpoint, profile.region, profile.access_key_id);
}

// Each public domain of each bucket gets its own entry.
std::string cdn_key_account(const Uuid& bucket_id, const Uuid& domain_id) {
  return encode_uuid_text(bucket_id) + ":cdn:" + encode_uuid_text(domain_id);
}

}  // namespace ostrel
