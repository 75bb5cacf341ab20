// The credential store over the Secret Service (GNOME Keyring, KWallet and
// the like), through libsecret. The secret goes over D-Bus to the keyring
// and nowhere else: no file of ours, no log.

#include <libsecret/secret.h>

#include <memory>

#include "core/config/credential_store.h"
#include "core/common/text.h"

namespace ostrel {

namespace {

const SecretSchema* ostrel_schema() {
  static const SecretSchema schema = {
      "app.OstrelManager.client",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct ObjectListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ItemListPtr = std::unique_ptr<GList, ObjectListFree>;

// The bus, the service or an unlocked collection cannot be reached: the
// counterpart of a missing logon session.
bool is_unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return true;
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED;
}

KeychainError to_keychain_error(const GError* e) {
  std::string detail = e->message != nullptr ? e->message : "unknown error";
  return is_unreachable(e) ? KeychainError::no_storage_access(detail) : KeychainError::platform_failure(detail);
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}

  KeychainResult<std::optional<std::string>> get(std::string_view account) override {
    if (auto ok = check_credential_account(account, service_); !ok) return ok.failure();
    std::string name(account);
    AttributesPtr attributes = make_attributes(name);
    GError* raw_error = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (error) return fail(to_keychain_error(error.get()));
    // A plain lookup passes over the items of a locked collection and answers
    // as if there were none. Searching finds them too; unlocking them asks
    // the desktop to prompt the user.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    ItemListPtr items(
        secret_service_search_sync(service.get(), ostrel_schema(), attributes.get(), flags, nullptr, &raw_error));
    error.reset(raw_error);
    if (error) return fail(to_keychain_error(error.get()));
    if (!items) return std::optional<std::string>();
    ValuePtr value;
    for (GList* item = items.get(); item != nullptr && !value; item = item->next)
      value.reset(secret_item_get_secret(static_cast<SecretItem*>(item->data)));
    // Still locked: the prompt was refused or could not be shown. The entry
    // is there, so this is no absence.
    if (!value) return fail(KeychainError::no_storage_access("the keyring is locked"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    if (!is_valid_utf8(secret)) return fail(KeychainError::bad_encoding());
    return std::optional<std::string>(std::move(secret));
  }

  KeychainResult<void> set(std::string_view account, std::string_view secret) override {
    if (auto ok = check_credential_account(account, service_); !ok) return ok;
    if (auto ok = check_credential_secret(secret); !ok) return ok;
    std::string name(account);
    AttributesPtr attributes = make_attributes(name);
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw_error = nullptr;
    gboolean stored = secret_password_storev_binary_sync(ostrel_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                         name.c_str(), value.get(), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (error) return fail(to_keychain_error(error.get()));
    if (!stored) return fail(KeychainError::platform_failure("the item was not stored"));
    return {};
  }

  KeychainResult<void> remove(std::string_view account) override {
    if (auto ok = check_credential_account(account, service_); !ok) return ok;
    std::string name(account);
    AttributesPtr attributes = make_attributes(name);
    GError* raw_error = nullptr;
    // FALSE without an error means nothing matched: a success here.
    secret_password_clearv_sync(ostrel_schema(), attributes.get(), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (error) return fail(to_keychain_error(error.get()));
    return {};
  }

 private:
  // The table borrows the texts: `account` must outlive it.
  AttributesPtr make_attributes(const std::string& account) const {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return AttributesPtr(table);
  }

  std::string service_;
};

}  // namespace

std::unique_ptr<CredentialStore> open_secret_service_store(std::string service) {
  return std::make_unique<SecretServiceStore>(std::move(service));
}

}  // namespace ostrel
