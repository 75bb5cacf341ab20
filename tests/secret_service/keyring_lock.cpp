/*
 * Locks and unlocks the session keyring's login collection through synchronous D-Bus calls to the
 * Secret Service, each on a freshly obtained session bus. Every call goes through one helper,
 * which turns a missing bus or a failed call into a message in the caller's error string.
 * Unlocking first opens a plain session and then hands the password over, as a Secret, through the
 * GNOME keyring's internal master-password method.
 */
#include "tests/secret_service/keyring_lock.h"

#include <gio/gio.h>

#include <cstring>
#include <memory>

namespace ostrel::testing {

namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
// Has to match the password that the launching script gave the collection, or the unlock fails.
constexpr const char* kPassword = "ostrel-test";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// One call on the service object; `error` is set on failure.
VariantPtr call(const char* interface, const char* method, GVariant* parameters, std::string& error) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (!bus) {
    error = raw ? raw->message : "no session bus";
    if (raw) g_error_free(raw);
    // The call normally consumes a floating `parameters`; since it is never made here, the
    // reference is sunk and dropped so that it does not leak.
    g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  // A timeout of -1 means the bus's default; the call blocks until there is a reply.
  VariantPtr reply(g_dbus_connection_call_sync(bus, kBusName, kServicePath, interface, method, parameters, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  // The reference from g_bus_get_sync is released here; the reply does not depend on it.
  g_object_unref(bus);
  if (!reply) {
    error = std::string(interface) + "." + method + ": " + (raw ? raw->message : "no reply");
    if (raw) g_error_free(raw);
  }
  return reply;
}

}  // namespace

std::string lock_login_collection() {
  std::string error;
  const char* paths[] = {kLoginCollection};
  // Lock takes an array of collection paths; its reply is dropped at once, and only the error
  // matters.
  call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), error);
  return error;
}

std::string unlock_login_collection() {
  std::string error;
  // The password travels in a plain session, as the keyring's own tools send it.
  VariantPtr opened =
      call("org.freedesktop.Secret.Service", "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")),
           error);
  if (!opened) return error;
  VariantPtr session(g_variant_get_child_value(opened.get(), 1));
  // A Secret is (session, parameters, value, content type): the parameters stay empty for a plain
  // session, and the value is the password's bytes.
  GVariant* secret = g_variant_new(
      "(@o@ay@ays)", session.get(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, std::strlen(kPassword), 1), "text/plain");
  call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
       g_variant_new("(o@(oayays))", kLoginCollection, secret), error);
  // Empty only when both calls succeeded.
  return error;
}

}  // namespace ostrel::testing
