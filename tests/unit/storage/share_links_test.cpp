#include "core/storage/share_links.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/common/digests.h"

namespace ostrel {
namespace {

using namespace std::chrono;

const DateTime kStart = sys_seconds{seconds{1700000000}};
const Credentials kCreds{"AKID", "SECRET"};

PublicDomain domain(std::string scheme, std::string host) {
  PublicDomain d;
  d.scheme = std::move(scheme);
  d.host = std::move(host);
  return d;
}

BucketEntry bucket() {
  BucketEntry b;
  b.bucket_name = "photos";
  b.endpoint = "https://s3.example.com";
  b.region = "cn-east-1";
  return b;
}

TEST(PublicObjectUrl, AppendsKeyPathSegments) {
  struct Case {
    const char* scheme;
    const char* host;
    const char* key;
    std::optional<std::string> url;
  } cases[] = {
      {"https", "cdn.example.com", "a b/c.jpg", "https://cdn.example.com/a%20b/c.jpg"},
      {"https", "cdn.example.com", "//a//b/", "https://cdn.example.com/a/b/"},
      {"https", "cdn.example.com", "", "https://cdn.example.com/"},
      {"http", "cdn.example.com:8080", "a+b=c&d:e@f", "http://cdn.example.com:8080/a+b=c&d:e@f"},
      {"https", "cdn.example.com/sub", "k?#", "https://cdn.example.com/sub/k%3F%23"},
      {"https", "cdn example.com", "k", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(public_object_url(domain(c.scheme, c.host), c.key), c.url) << c.host << " " << c.key;
  }
}

TEST(CdnTokenUrl, SignsTheEscapedPathWithExpiry) {
  auto url = cdn_token_url(domain("https", "cdn.example.com/sub"), "a b.jpg", "key", 3600, kStart);
  ASSERT_TRUE(url.has_value());
  const std::string expires = "1700003600";
  const std::string token = md5_hex("key/sub/a%20b.jpg" + expires);
  EXPECT_EQ(*url, "https://cdn.example.com/sub/a%20b.jpg?_qlf_tk=" + token + "&_ts=" + expires);
  EXPECT_EQ(cdn_token_url(domain("https", "cdn.example.com/sub"), "a b.jpg", "key", 3600, kStart), url);
}

TEST(CdnTokenUrl, LifetimeOutsideRangeBecomesOneYear) {
  struct Case {
    std::int64_t lifetime;
    std::int64_t expected;
  } cases[] = {{0, 31536000},        {-1, 31536000},  {31536000, 31536000}, {INT64_MAX, 31536000},
               {31535999, 31535999}, {1, 1}};
  for (const auto& c : cases) {
    auto url = cdn_token_url(domain("https", "cdn.example.com"), "k", "", c.lifetime, kStart);
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->ends_with("&_ts=" + std::to_string(1700000000 + c.expected))) << c.lifetime << " " << *url;
  }
  EXPECT_FALSE(cdn_token_url(domain("https", "bad host"), "k", "key", 60, kStart).has_value());
}

TEST(PresignGetUrl, SignsExtraPairsBeforeTheSigningPairs) {
  auto url = presign_get_url(bucket(), "dir//a b.jpg", kCreds, 604800, {QueryPair("x-quelfin-max-requests", "5")},
                             kStart);
  ASSERT_TRUE(url.ok());
  EXPECT_TRUE(url->starts_with("https://photos.s3.example.com/dir//a%20b.jpg?x-quelfin-max-requests=5&"
                               "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKID/20231114/cn-east-1/s3/"
                               "aws4_request&X-Amz-Date=20231114T221320Z&X-Amz-Expires=604800&"
                               "X-Amz-SignedHeaders=host&X-Amz-Signature="))
      << *url;

  auto changed = presign_get_url(bucket(), "dir//a b.jpg", kCreds, 604800, {QueryPair("x-quelfin-max-requests", "6")},
                                 kStart);
  ASSERT_TRUE(changed.ok());
  EXPECT_NE(url->substr(url->size() - 64), changed->substr(changed->size() - 64));

  auto long_expiry = presign_get_url(bucket(), "k", kCreds, 10000000, {}, kStart);
  ASSERT_TRUE(long_expiry.ok());
  EXPECT_NE(long_expiry->find("X-Amz-Expires=10000000&"), std::string::npos);
}

TEST(PresignGetUrl, RefusesAnUnusableEndpoint) {
  BucketEntry b = bucket();
  b.endpoint = "s3.example.com";
  auto url = presign_get_url(b, "k", kCreds, 60, {}, kStart);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().fmt(), "Invalid endpoint URL.");
}

TEST(Md5Hex, KnownDigests) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace ostrel
