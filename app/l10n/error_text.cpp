/*
 * Turns storage, configuration, keychain and unsafe-local-path errors into interface-language
 * text. Each error kind picks a text key, and t_args fills that key's placeholders with the
 * error's own detail. Network failures get a finer key, chosen by matching the client's message
 * against a small phrase table. An unsafe path nests its translated reason inside the outer
 * template.
 */
#include "app/l10n/error_text.h"

#include <string_view>

#include "app/l10n/l10n.h"
#include "core/config/config_file.h"
#include "core/common/local_path.h"
#include "core/config/credential_store.h"
#include "core/storage/storage_error.h"

namespace ostrel {

namespace {

// The HTTP client's text for the failures a user meets most, so that the
// interface can say in its own language what went wrong; the client's text
// follows unchanged.
struct NetworkCause {
  std::string_view phrase;
  bool at_start;
  std::string_view key;
};
// Entries are tried in order and the first match wins; an entry with at_start set counts only when
// its phrase begins the message.
constexpr NetworkCause kNetworkCauses[] = {
    {"Could not resolve host", true, "error_network_dns"},
    {"Could not resolve proxy", true, "error_network_dns"},
    {"Failed to connect", true, "error_network_connect"},
    {"timed out", false, "error_network_timeout"},
};

std::string_view network_key(std::string_view detail) {
  for (const NetworkCause& cause : kNetworkCauses) {
    const std::size_t at = detail.find(cause.phrase);
    // A phrase found at position 0 matches whatever at_start says. For "Connection timed out",
    // "timed out" is found at 11 and is not start-only, so the key is error_network_timeout. For
    // "Error: Failed to connect", the phrase is found at 7 but is start-only, so it is skipped.
    if (at == 0 || (!cause.at_start && at != std::string_view::npos)) return cause.key;
  }
  // Used when no phrase matches, including an empty message.
  return "error_network";
}

}  // namespace

std::string error_text(const StorageError& error) {
  using Kind = StorageError::Kind;
  switch (error.kind()) {
    case Kind::InvalidEndpoint:
      return t("error_invalid_endpoint");
    case Kind::MissingSecret:
      return t("error_missing_secret");
    case Kind::UnexpectedResponse:
      return t("error_unexpected_response");
    case Kind::RequestFailed:
      return t_args("error_request_failed", {std::to_string(error.status()), error.message()});
    case Kind::Cancelled:
      return t("error_cancelled");
    case Kind::Network:
      // The message both selects the key and fills it, so the client's text always follows the
      // translated wrapper.
      return t_args(network_key(error.message()), {error.message()});
    case Kind::Xml:
      return t_args("error_xml", {error.message()});
    case Kind::Io:
      return t_args("error_io", {error.message()});
  }
  // Reached only for a kind value outside the listed enumerators; returns the error's own
  // untranslated formatting.
  return error.fmt();
}

std::string error_text(const ConfigError& error) {
  return t_args(error.kind == ConfigError::Kind::Io ? "error_config_io" : "error_config_json", {error.detail});
}

std::string error_text(const KeychainError& error) { return t_args("error_keychain", {error.text}); }

std::string error_text(const UnsafeLocalPath& error) {
  using Reason = UnsafeLocalPath::Reason;
  std::string_view why;
  switch (error.reason) {
    case Reason::EmptySegment: why = "unsafe_name_empty_segment"; break;
    case Reason::DotSegment: why = "unsafe_name_dot_segment"; break;
    case Reason::ControlChar: why = "unsafe_name_control_char"; break;
    case Reason::Absolute: why = "unsafe_name_absolute"; break;
    case Reason::LeavesBase: why = "unsafe_name_leaves_base"; break;
  }
  // The reason key is translated first and passed as the second argument; argument texts are not
  // scanned, so a '%' in the key stays literal.
  return t_args("unsafe_name", {printable(error.key), t(why)});
}

std::string unsafe_keys_text(std::size_t count, const UnsafeLocalPath& first) {
  // The count goes through TextArg's integral constructor and is shown as decimal digits.
  return t_args("unsafe_names_skipped", {count, error_text(first)});
}

}  // namespace ostrel
