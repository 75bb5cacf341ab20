// Every phase of a request ends with a Network error once the server stops
// moving, whatever kind of request it is: against socket-level servers that
// stop at one phase each.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/storage/multipart_uploader.h"
#include "core/storage/s3_client.h"
#include "core/storage/sigv4.h"
#include "core/storage/url.h"
#include "tests/support/fake_s3_server.h"
#include "tests/support/fault_server.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::FaultServer;
using testing::ScratchDir;
using testing::SilentListener;
using testing::UnansweredListener;
using testing::test_credentials;
using Clock = std::chrono::steady_clock;

BucketEntry bucket_at(const std::string& endpoint) {
  BucketEntry bucket;
  bucket.bucket_name = "bkt";
  bucket.endpoint = endpoint;
  bucket.region = "us-east-1";
  return bucket;
}

// The server side of one case, kept alive while the request runs.
struct Peer {
  std::shared_ptr<void> keep;
  std::string endpoint;
};

template <class T, class... A>
Peer peer(A&&... args) {
  auto server = std::make_shared<T>(std::forward<A>(args)...);
  return Peer{server, server->endpoint()};
}

TEST(TransportTimeouts, EveryPhaseEndsWithANetworkErrorWhenTheServerStops) {
  ScratchDir dir;
  // Far more than loopback socket buffers hold, so the sender really waits.
  constexpr std::uint64_t kBig = 64 * 1024 * 1024;
  const auto big_file = dir.write_file("big.bin", std::string(kBig, 'z'));

  struct Case {
    std::string name;
    std::function<Peer()> server;
    std::string method;
    bool big_body;
    // Only the phase under test gets a short limit: the others keep the
    // program's own, so a quick end shows which limit ended the request.
    std::function<void(AgentSettings&)> shorten;
    std::string expected_text;
  } cases[] = {
      {"connect", [] { return peer<UnansweredListener>(); }, "GET", false,
       [](AgentSettings& s) { s.connect_timeout = 300ms; }, "connecting to the server"},
      {"sending the body", [] { return peer<SilentListener>(); }, "PUT", true,
       [](AgentSettings& s) { s.send_stall_timeout = 300ms; }, "request body"},
      {"reply head after a body", [] { return peer<FaultServer>(std::vector{FaultServer::Step::StallHead}); },
       "PUT", false, [](AgentSettings& s) { s.reply_head_timeout = 300ms; }, "reply headers"},
      {"reply head cut mid-line", [] { return peer<FaultServer>(std::vector{FaultServer::Step::StallMidHead}); },
       "GET", false, [](AgentSettings& s) { s.reply_head_timeout = 300ms; }, "reply headers"},
      {"reading the body", [] { return peer<FaultServer>(std::vector{FaultServer::Step::StallReplyBody}); }, "GET",
       false, [](AgentSettings& s) { s.body_stall_timeout = 300ms; }, "reply data"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer server = c.server();
    AgentSettings settings;
    c.shorten(settings);
    StorageClient client = StorageClient::create(settings);
    const BucketEntry bucket = bucket_at(server.endpoint);
    auto url = object_url(bucket, "k");
    ASSERT_TRUE(url.ok());
    RequestBody body = BodyNone{};
    if (c.big_body) body = BodyFileRange{big_file, 0, kBig};
    if (!c.big_body && c.method == "PUT") body = BodyBytes{std::vector<std::uint8_t>(100, 'x')};
    auto request = StorageRequest::make_signed_with_hash(c.method, *url, bucket, test_credentials(), body,
                                                         kUnsignedPayload, std::nullopt, {});
    ASSERT_TRUE(request.ok());

    const auto started = Clock::now();
    // No cancel flag: nothing but the time-out can end these requests.
    StorageResult<std::vector<std::uint8_t>> result = [&]() -> StorageResult<std::vector<std::uint8_t>> {
      auto response = client.execute(*request, TransferControl::none());
      if (!response) return response.failure();
      return client.check_response(std::move(*response), true);
    }();
    const auto waited = Clock::now() - started;

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), StorageError::Kind::Network) << result.error().fmt();
    EXPECT_NE(result.error().message().find(c.expected_text), std::string::npos) << result.error().message();
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 10s);
  }
}

// A download hands the body to its file as it arrives: one whose body stops
// coming ends with the same error, and nothing is left beside the target.
TEST(TransportTimeouts, ADownloadWhoseBodyStopsEndsAndLeavesNoFile) {
  FaultServer server(std::vector{FaultServer::Step::StallReplyBody});
  AgentSettings settings;
  settings.body_stall_timeout = 300ms;
  StorageClient client = StorageClient::create(settings);
  ScratchDir dir;
  auto result = client.download_object(bucket_at(server.endpoint()), test_credentials(), "k", dir.path() / "object.bin",
                                       nullptr, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), StorageError::Kind::Network) << result.error().fmt();
  EXPECT_NE(result.error().message().find("reply data"), std::string::npos) << result.error().message();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The uploader takes its agent from the client's factory, so the client's
// limits reach part requests too, where they are tighter than the stall
// timeout of the retry policy.
TEST(TransportTimeouts, TheClientsLimitsReachPartUploads) {
  ScratchDir dir;
  constexpr std::uint64_t kPart = 32 * 1024 * 1024;
  const auto path = dir.write_file("part.bin", std::string(kPart, 'p'));
  FaultServer server({FaultServer::Step::StallBody, FaultServer::Step::Ok});
  AgentSettings settings;
  settings.send_stall_timeout = 300ms;
  StorageClient client = StorageClient::create(settings);
  std::atomic<bool> cancel{false};
  RetryPolicy policy;
  policy.backoff = {10ms};
  const MultipartUploadJob job{.retry_policy = policy,
                               .client = client,
                               .bucket = server.bucket(),
                               .credentials = test_credentials(),
                               .key = "k",
                               .upload_id = "up",
                               .path = path,
                               .cancel = cancel,
                               .total_size = kPart,
                               .part_size = kPart,
                               .workers = 1};

  auto outcome = upload_multipart_parts(job, {}, {}, {});

  ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>());
  const auto seen = server.requests();
  // On a busy machine an honest but slow attempt can miss the 300 ms limit
  // too and be sent again: what counts is that the stalled one was retried
  // without waiting for the policy.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_LT(seen[1].at - seen[0].at, 10s) << "the stalled attempt waited for the policy's 30 s";
}

}  // namespace
}  // namespace ostrel
