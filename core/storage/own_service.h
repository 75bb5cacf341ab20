#pragma once
// The service the program was written for. It is not reachable from here, so
// its names are reserved ones that never resolve; every other endpoint is a
// plain S3 endpoint, without the service's extensions (usage in the bucket
// list, renames in place by "?move=true").

#include <string_view>

namespace ostrel {

inline constexpr std::string_view kOwnServiceEndpoint = "https://s3.ostrel.invalid";
inline constexpr std::string_view kOwnServiceDomain = "ostrel.invalid";

// Whether the endpoint's host is the service's domain or lies below it
// (case does not matter; a port or user information is ignored).
bool is_own_service_endpoint(std::string_view endpoint);

}  // namespace ostrel
