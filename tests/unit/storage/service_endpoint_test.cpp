#include "core/storage/service_endpoint.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ServiceEndpoint, OnlyTheServicesDomainAndItsSubdomainsByHost) {
  const struct {
    const char* endpoint;
    bool own;
  } cases[] = {
      {"https://s3.ostrel.invalid", true},
      {"https://ostrel.invalid", true},
      {"HTTPS://S3.OSTREL.INVALID:8443/", true},
      {"s3.ostrel.invalid", true},
      {"https://user@cn-east.s3.ostrel.invalid", true},
      {"http://s3.localhost:7480", false},
      {"https://notostrel.invalid", false},
      {"https://s3.ostrel.invalid.example.com", false},
      {"https://s3.amazonaws.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_service_endpoint_host(c.endpoint), c.own) << c.endpoint;
  EXPECT_TRUE(is_service_endpoint_host(kServiceEndpoint));
}

}  // namespace
}  // namespace ostrel
