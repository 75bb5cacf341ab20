// The request-log lines the storage client writes, against the fake server.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "core/storage/s3_client.h"
#include "core/storage/url.h"
#include "tests/support/fake_s3_server.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::FakeS3Server;
using testing::ScratchDir;
using testing::test_credentials;

// Fixture that collects, in order, every line the client's request log writes while talking to the
// in-process fake server.
class ClientLogTest : public ::testing::Test {
 protected:
  ClientLogTest() { client.set_request_log([this](std::string_view m) { lines.emplace_back(m); }); }

  // Signs a GET with the test credentials and no body. It uses EXPECT rather than ASSERT because a
  // helper that returns a value cannot use ASSERT.
  StorageRequest signed_get(std::string_view url) {
    auto req = StorageRequest::make_signed("GET", url, "us-east-1", test_credentials(), {}, std::nullopt, {});
    EXPECT_TRUE(req.ok());
    return std::move(*req);
  }
  // The query is appended after object_url builds the path, so it reaches the log and the server
  // as written.
  std::string url(std::string_view key, std::string_view query = "") {
    return *object_url(server.bucket(), key) + std::string(query);
  }

  FakeS3Server server;
  StorageClient client = StorageClient::create();
  std::vector<std::string> lines;
};

// A success writes three lines: the request with the full signed URL, the reply with status, time,
// body size and headers, and a body preview. 19 is the length of "<Result>ok</Result>".
TEST_F(ClientLogTest, SuccessWritesRequestReplyAndPreviewLines) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("x-amz-request-id", "r1");
    res.set_content("<Result>ok</Result>", "Application/XML");
  });
  auto response = client.execute(signed_get(url("a b", "?list-type=2")), TransferControl::none());
  ASSERT_TRUE(response.ok());
  ASSERT_TRUE(client.check_response(std::move(*response), true).ok());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "→ GET " + url("a b", "?list-type=2"));  // signed: the whole URL
  std::regex reply(R"(← 200 \[\d+ms\] 19 bytes \| .*content-type: Application/XML.*x-amz-request-id: r1.*)");
  EXPECT_TRUE(std::regex_match(lines[1], reply)) << lines[1];
  EXPECT_EQ(lines[2], "  body: <Result>ok</Result>");
}

// A preview needs both the caller's permission (check_response's second argument) and a textual
// content type, matched regardless of case. image/png is never previewed, and XML is not previewed
// when disallowed. A preview adds a third line to the two always written.
TEST_F(ClientLogTest, PreviewOnlyForTextualRepliesWhenAllowed) {
  struct Case {
    std::string content_type;
    bool allowed;
    bool previewed;
  } cases[] = {{"text/plain", true, true},       {"application/json", true, true},
               {"image/png", true, false},       {"application/xml", false, false},
               {"APPLICATION/X-JSON", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    lines.clear();
    server.reply(200, "body", c.content_type);
    auto response = client.execute(signed_get(url("k")), TransferControl::none());
    ASSERT_TRUE(response.ok());
    ASSERT_TRUE(client.check_response(std::move(*response), c.allowed).ok());
    EXPECT_EQ(lines.size(), c.previewed ? 3u : 2u);
  }
}

// An unsigned URL carries its signature in the query. The log shows the URL without the query,
// while the server still receives the whole query.
TEST_F(ClientLogTest, UnsignedUrlIsLoggedWithoutItsQuery) {
  auto result = client.fetch_url(url("k", "?X-Amz-Signature=secret-part"), 1024);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(lines.at(0), "→ GET " + url("k"));
  for (const auto& line : lines) EXPECT_EQ(line.find("secret-part"), std::string::npos);
  EXPECT_NE(server.last_request().target.find("X-Amz-Signature=secret-part"), std::string::npos);
}

// A failed reply writes four lines: the request, the status, the request headers with
// Authorization cut to its first 48 characters plus "…", and the body. Neither the signature nor
// the secret key appears in any line.
TEST_F(ClientLogTest, FailureWritesThreeLinesWithoutTheSignature) {
  server.reply(403, "<Error><Code>AccessDenied</Code></Error>");
  auto req = signed_get(url("k"));
  auto response = client.execute(req, TransferControl::none());
  ASSERT_TRUE(response.ok());
  auto result = client.check_response(std::move(*response), false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().status(), 403);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[1].starts_with("← 403 [")) << lines[1];
  std::string auth(*req.header("Authorization"));
  EXPECT_NE(lines[2].find("Authorization: " + auth.substr(0, 48) + "…"), std::string::npos) << lines[2];
  // Everything from "Signature=" to the end of the header, the part the cut has to keep out of the
  // log.
  std::string signature = auth.substr(auth.find("Signature="));
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(signature), std::string::npos);
    EXPECT_EQ(line.find(test_credentials().secret_access_key), std::string::npos);
  }
  EXPECT_EQ(lines[3], "  body: <Error><Code>AccessDenied</Code></Error>");
}

// A refused connection and a cancelled request each write the request line plus one "✗" line with
// the elapsed time.
TEST_F(ClientLogTest, NetworkFailureAndCancelledLines) {
  BucketEntry closed = server.bucket();
  closed.endpoint = "http://localhost:1";  // nothing listens on port 1
  auto refused = client.execute(signed_get(*object_url(closed, "k")), TransferControl::none());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), StorageError::Kind::Network);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(✗ \[\d+ms\] .+)"))) << lines[1];

  lines.clear();
  // The flag is set before execute, so the PUT ends as cancelled, and the log says so.
  std::atomic<bool> cancel{true};
  auto req = StorageRequest::make_signed("PUT", url("k"), "us-east-1", test_credentials(), {1, 2, 3}, std::nullopt,
                                         {});
  ASSERT_TRUE(req.ok());
  auto cancelled = client.execute(*req, TransferControl{nullptr, &cancel});
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), StorageError::cancelled());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(✗ \[\d+ms\] cancelled)"))) << lines[1];
}

// A header value containing CR LF makes execute refuse the request. The request line is logged,
// but no reply or failure line follows.
TEST_F(ClientLogTest, RefusedRequestWritesOnlyTheRequestLine) {
  auto req = StorageRequest::make_signed("GET", url("k"), "us-east-1", test_credentials(), {}, std::nullopt,
                                         {{"x-amz-meta-a", "x\r\ny"}});
  ASSERT_TRUE(req.ok());
  auto response = client.execute(*req, TransferControl::none());
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(lines.size(), 1u);
}

// In each reply, bucket i has i bytes and one file, so with 20 buckets the last one shown is
// "b19(19B/1f)". With 21 buckets the summary still stops at b19 and ends with " …]". There are
// only three lines, because the bucket list gets no preview.
TEST_F(ClientLogTest, BucketListMessageShowsTwentyBuckets) {
  auto reply_with = [this](int n) {
    std::string xml = "<ListAllMyBucketsResult><Buckets>";
    for (int i = 0; i < n; ++i)
      xml += "<Bucket><Name>b" + std::to_string(i) + "</Name><SizeBytes>" + std::to_string(i) +
             "</SizeBytes><ObjFiles>1</ObjFiles></Bucket>";
    server.reply(200, xml + "</Buckets></ListAllMyBucketsResult>");
  };
  struct Case {
    int buckets;
    std::string ending;
  } cases[] = {{0, "→ 0 个桶 []"}, {20, "b19(19B/1f)]"}, {21, "b19(19B/1f) …]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buckets);
    lines.clear();
    reply_with(c.buckets);
    auto buckets = client.list_buckets(server.endpoint(), "us-east-1", test_credentials());
    ASSERT_TRUE(buckets.ok());
    EXPECT_EQ(buckets->size(), static_cast<std::size_t>(c.buckets));
    ASSERT_EQ(lines.size(), 3u);  // request, reply (no preview for the bucket list), summary
    EXPECT_TRUE(lines[2].starts_with("listBuckets(localhost) → ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(c.ending)) << lines[2];
  }
  // The bucket list is requested at the endpoint's root path.
  EXPECT_EQ(server.last_request().target, "/");
}

}  // namespace
}  // namespace ostrel
