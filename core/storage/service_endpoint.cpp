/*
 * Decides whether an endpoint's host is the service domain itself or a name below it, by adding a
 * scheme when none was typed, normalizing the URL, taking its host and comparing it lower-cased.
 */
#include "core/storage/service_endpoint.h"

#include "core/common/text.h"
#include "core/storage/url.h"

namespace ostrel {

bool is_service_endpoint_host(std::string_view endpoint) {
  // A scheme is added when the endpoint was typed without one.
  std::string text(endpoint);
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto normalized = normalize_endpoint_url(text);
  if (!normalized) return false;
  auto host = url_host(*normalized);
  if (!host) return false;
  std::string lower = ascii_lower(*host);
  while (lower.ends_with('.')) lower.pop_back();
  if (lower == kServiceDomain) return true;
  // A longer host must end in the domain with a dot right before it, so "s3.ostrel.invalid"
  // matches but "xostrel.invalid" does not.
  return lower.size() > kServiceDomain.size() && lower.ends_with(kServiceDomain) &&
         lower[lower.size() - kServiceDomain.size() - 1] == '.';
}

}  // namespace ostrel
