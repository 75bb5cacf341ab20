#pragma once
// The service the program was written for. It is not reachable from here, so
// its names sit under a reserved domain that never resolves; everything that
// tells the service's own endpoints from plain S3 ones reads these.

#include <string_view>

namespace ostrel {

// The endpoint of the service's preset and of the demo account.
inline constexpr std::string_view kServiceEndpoint = "https://s3.ostrel.invalid";
// An endpoint whose text contains this is the service's own: bucket usage
// arrives with the bucket list, and copies can move in place.
inline constexpr std::string_view kServiceDomain = "ostrel.invalid";

inline bool is_service_endpoint(std::string_view endpoint) {
  return endpoint.find(kServiceDomain) != std::string_view::npos;
}

// Stricter, for what would lose data if it were wrong (a rename relies on
// the service moving the object): the endpoint's host is the service's
// domain or lies below it (case does not matter; port and user information
// are ignored).
bool is_service_endpoint_host(std::string_view endpoint);

}  // namespace ostrel
