/*
 * Checks the bucket id, a version 5 UUID derived from host, region, access key and bucket name,
 * where only the host is case-folded and an endpoint URL contributes nothing but its host.
 */
#include "core/config/bucket_id.h"

#include <gtest/gtest.h>

#include "core/common/digests.h"

namespace ostrel {
namespace {

// Scheme, user info, port, path and query are all dropped from the endpoint, and the host's case
// is folded, so every form here gives the id of plain "abc".
TEST(DeriveBucketId, MatchesKnownIdAndIgnoresHostCaseAndPort) {
  const std::string known = "8aac5599-e6f6-5067-84b5-e9e73d6c7e47";
  EXPECT_EQ(derive_bucket_id("abc", "abc", "abc", "abc").to_string(), known);
  EXPECT_EQ(derive_bucket_id("ABC", "abc", "abc", "abc").to_string(), known);
  for (const char* endpoint : {"https://abc", "https://ABC:9000/", "http://user:pw@Abc:1/x?y"}) {
    EXPECT_EQ(bucket_id_for_endpoint(endpoint, "abc", "abc", "abc").to_string(), known) << endpoint;
  }
}

// Region, key and bucket keep their case and their blanks, so each change gives another id.
TEST(DeriveBucketId, OtherFieldsKeepTheirCase) {
  Uuid base = derive_bucket_id("h", "r", "k", "b");
  EXPECT_NE(derive_bucket_id("h", "R", "k", "b"), base);
  EXPECT_NE(derive_bucket_id("h", "r", "K", "b"), base);
  EXPECT_NE(derive_bucket_id("h", "r", "k", "B"), base);
  EXPECT_NE(derive_bucket_id("h", "r", "k", "b "), base);
}

// Case folding of the host reaches letters outside ASCII too.
TEST(DeriveBucketId, LowerCasesNonAsciiHosts) {
  EXPECT_EQ(derive_bucket_id("\xC3\x89XAMPLE.\xD0\x9C", "r", "k", "b"),   // "ÉXAMPLE.М"
            derive_bucket_id("\xC3\xA9xample.\xD0\xBC", "r", "k", "b"));  // "éxample.м"
}

// With no host the hashed text is the fields joined by '|' behind an empty host. An endpoint
// without a scheme, or with an empty host, counts as having no host. Bytes 6 and 8, which carry
// the version and variant bits, are left out of the byte comparison with the digest.
TEST(DeriveBucketId, MissingHostHashesTheEmptyText) {
  Sha256Digest d = sha256(std::string_view("|r|k|b"));
  Uuid id = derive_bucket_id(std::nullopt, "r", "k", "b");
  EXPECT_EQ(id, bucket_id_for_endpoint("s3.example.com", "r", "k", "b"));
  EXPECT_EQ(id, bucket_id_for_endpoint("https://", "r", "k", "b"));
  for (int i : {0, 1, 2, 3, 4, 5, 7, 9, 15}) EXPECT_EQ(id.bytes[i], d[i]) << i;
}

// Character 14 is the version digit (5) and character 19 holds the variant, whose top bits make it
// one of 8, 9, a or b.
TEST(DeriveBucketId, CarriesVersionAndVariantBits) {
  for (const char* bucket : {"a", "b", "c", "photos", "\xE4\xB8\xAD"}) {
    std::string text = derive_bucket_id("h", "r", "k", bucket).to_string();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '5') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace ostrel
