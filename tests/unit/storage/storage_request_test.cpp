#include "core/storage/storage_request.h"

#include <gtest/gtest.h>

#include "core/common/digests.h"

namespace ostrel {
namespace {

TEST(StorageRequestHeaders, SetHeaderReplacesInPlaceIgnoringCase) {
  StorageRequest r;
  r.set_header("Content-Type", "a");
  r.set_header("Range", "bytes=0-0");
  r.set_header("content-type", "b");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0], (Header{"content-type", "b"}));
  EXPECT_EQ(r.header("CONTENT-TYPE"), "b");
  EXPECT_EQ(r.header("missing"), std::nullopt);
}

TEST(StorageRequestSigning, InMemoryBodies) {
  const Credentials creds{"AKID", "SECRET"};
  auto empty = StorageRequest::make_signed("PUT", "https://b.example.com/k", "r", creds, {}, std::string("text/plain"),
                                           {{"Content-Type", "image/png"}, {"x-amz-meta-a", "1"}});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(std::holds_alternative<BodyNone>(empty->body));
  EXPECT_EQ(empty->header("x-amz-content-sha256"), hex_lower(sha256(std::string_view())));
  EXPECT_EQ(empty->headers[0], (Header{"Content-Type", "image/png"}));

  auto body = StorageRequest::make_signed("POST", "https://b.example.com/?delete=", "r", creds, {'<', 'x', '>'},
                                          std::nullopt, {});
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body_length(body->body), 3u);
  EXPECT_EQ(body->header("x-amz-content-sha256"), hex_lower(sha256(std::string_view("<x>"))));

  EXPECT_FALSE(StorageRequest::make_signed("GET", "no-host", "r", creds, {}, std::nullopt, {}).ok());
}

TEST(StorageRequestSigning, FileBodiesKeepTheirRangeAndCallerHash) {
  BucketEntry b;
  b.region = "eu-1";
  auto r = StorageRequest::make_signed_with_hash("PUT", "https://b.example.com/k", b, {"AKID", "S"},
                                                 BodyFileRange{"/tmp/f", 10, 20}, "UNSIGNED-PAYLOAD", std::nullopt,
                                                 {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(std::get<BodyFileRange>(r->body), (BodyFileRange{"/tmp/f", 10, 20}));
  EXPECT_EQ(r->header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
  EXPECT_NE(r->header("Authorization")->find("/eu-1/s3/aws4_request"), std::string_view::npos);
}

}  // namespace
}  // namespace ostrel
