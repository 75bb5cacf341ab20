/*
 * Tells whether an endpoint names the program's own service, by lower-casing its host and matching
 * it to the service domain or a subdomain of it.
 */
#include "core/storage/own_service.h"

#include "core/common/text.h"
#include "core/storage/url.h"

namespace ostrel {

bool is_own_service_endpoint(std::string_view endpoint) {
  // A scheme is added when the endpoint was typed without one.
  std::string text(endpoint);
  // normalize_endpoint_url gets a full URL to parse even from a bare host name.
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto normalized = normalize_endpoint_url(text);
  if (!normalized) return false;
  auto host = url_host(*normalized);
  if (!host) return false;
  std::string lower = ascii_lower(*host);
  while (lower.ends_with('.')) lower.pop_back();
  if (lower == kOwnServiceDomain) return true;
  // The dot check keeps a host like xostrel.invalid from matching; trailing dots were stripped
  // above.
  return lower.size() > kOwnServiceDomain.size() && lower.ends_with(kOwnServiceDomain) &&
         lower[lower.size() - kOwnServiceDomain.size() - 1] == '.';
}

}  // namespace ostrel
