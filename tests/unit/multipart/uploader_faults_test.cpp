// The uploader and its part requests against servers that misbehave on
// purpose: error statuses, Retry-After, stalls, dropped connections, cancels.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/common/digests.h"
#include "core/storage/multipart_uploader.h"
#include "tests/support/fake_s3_server.h"
#include "tests/support/fault_server.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeS3Server;
using testing::FaultServer;
using testing::ScratchDir;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// Each byte takes the top 8 bits of a linear congruential step. The same seed always gives the
// same file, so request bodies can be compared byte for byte with content.
std::string pattern_bytes(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  std::uint32_t x = seed;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Fast timings: the program's defaults scaled down to milliseconds. The
// stall time-out stays long unless a test is about stalls, so that a slow
// machine does not see stalls where there are none.
RetryPolicy fast_policy(Duration stall_timeout = 5s) {
  // max_attempts and jitter keep the values RetryPolicy's constructor gives. The tests below rely
  // on four attempts and on at most 25% jitter.
  RetryPolicy p;
  p.backoff = {50ms, 100ms, 200ms};
  p.max_delay = 2s;
  p.stall_timeout = stall_timeout;
  return p;
}

// Used only in assertion messages. For a Failed outcome it gives the part, the attempt count and
// the summary without a request id. It dereferences get_if, so the outcome must be one of the
// three kinds.
std::string describe(const MultipartOutcome& outcome) {
  if (outcome.is<MultipartOutcome::Completed>()) return "Completed";
  if (outcome.is<MultipartOutcome::Cancelled>()) return "Cancelled";
  const auto& f = *outcome.get_if<MultipartOutcome::Failed>();
  return "Failed part " + std::to_string(f.part_number) + " after " + std::to_string(f.attempts) +
         " attempts: " + part_failure_summary(f.failure, std::nullopt);
}

class UploaderFaultsTest : public ::testing::Test {
 protected:
  UploaderFaultsTest() {
    // Log lines can come from worker threads, so they are appended under log_lock. on_log runs
    // while that lock is held, so a hook that called log_with would block on the same mutex.
    client.set_request_log([this](std::string_view line) {
      std::lock_guard<std::mutex> guard(log_lock);
      log_lines.emplace_back(line);
      if (on_log) on_log(line);
    });
  }

  // Overwrites data.bin and keeps its bytes in content, so bodies and sizes can be checked against
  // it.
  std::filesystem::path make_file(std::size_t size) {
    content = pattern_bytes(size);
    return dir.write_file("data.bin", content);
  }

  MultipartUploadJob job(const BucketEntry& bucket, std::uint64_t part_size, unsigned workers,
                         RetryPolicy policy = fast_policy()) {
    // total_size is read from content, so make_file must run before job. Every job shares the key,
    // upload id, file path and the fixture's cancel flag.
    return MultipartUploadJob{.retry_policy = std::move(policy),
                              .client = client,
                              .bucket = bucket,
                              .credentials = testing::test_credentials(),
                              .key = "dir/data.bin",
                              .upload_id = "up-1",
                              .path = dir.path() / "data.bin",
                              .cancel = cancel,
                              .total_size = content.size(),
                              .part_size = part_size,
                              .workers = workers};
  }

  // The progress and part-done callbacks can run on worker threads, so both take log_lock. done
  // receives each part number and ETag sent in this run.
  MultipartOutcome run(const MultipartUploadJob& j, const std::vector<CompletedPart>& resume = {}) {
    return upload_multipart_parts(
        j, resume,
        [this](std::uint64_t v) {
          std::lock_guard<std::mutex> guard(log_lock);
          progress.push_back(v);
        },
        [this](std::uint32_t p, const std::string& etag) {
          std::lock_guard<std::mutex> guard(log_lock);
          done.push_back({p, etag});
        });
  }

  // Copies the matching lines under the lock. The result is a snapshot that later log writes do
  // not change.
  std::vector<std::string> log_with(std::string_view needle) {
    std::lock_guard<std::mutex> guard(log_lock);
    std::vector<std::string> out;
    for (const auto& l : log_lines)
      if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
  }

  ScratchDir dir;
  std::string content;
  StorageClient client = StorageClient::create();
  // The flag the jobs are built with. Setting it asks the upload to stop.
  std::atomic<bool> cancel{false};
  std::mutex log_lock;
  std::vector<std::string> log_lines;
  // An optional hook called for each log line, with log_lock held.
  std::function<void(std::string_view)> on_log;
  std::vector<std::uint64_t> progress;
  // Parts reported as done, in the order the callback ran.
  std::vector<CompletedPart> done;
};

// Replies 200 with an ETag naming the part, recording when each request came.
struct PartServer {
  // Guards arrivals only. The responder runs after the lock is released, so it may block.
  std::mutex lock;
  std::vector<Clock::time_point> arrivals;
  FakeS3Server server;  // last: it stops before what its handlers use goes

  void on_request(std::function<void(int index, const httplib::Request&, httplib::Response&)> respond) {
    server.set_handler([this, respond](const httplib::Request& req, httplib::Response& res) {
      int index;
      {
        std::lock_guard<std::mutex> guard(lock);
        // The arrival index is 0 for the first request, which lets a responder treat the first
        // attempt differently from later ones.
        index = static_cast<int>(arrivals.size());
        arrivals.push_back(Clock::now());
      }
      respond(index, req, res);
    });
  }
  // Returns a copy taken under the lock.
  std::vector<Clock::time_point> arrival_times() {
    std::lock_guard<std::mutex> guard(lock);
    return arrivals;
  }
  static void ok(const httplib::Request& req, httplib::Response& res) {
    res.status = 200;
    // Echoes the partNumber query parameter into a quoted ETag, so part 2 gets "\"e2\"".
    res.set_header("ETag", "\"e" + req.get_param_value("partNumber") + "\"");
  }
};

double logged_delay(const std::string& line) {
  auto pos = line.rfind("等待 ");
  // std::stod reads the number right after the last wait marker and stops at the first character
  // that is not part of it. The wait is logged in seconds.
  return std::stod(line.substr(pos + std::string("等待 ").size()));
}

TEST_F(UploaderFaultsTest, SendsEveryPartAsASignedPutOfItsByteRange) {
  // 25 KiB in 10 KiB parts with two workers gives three PUTs. The last one is 5120 bytes.
  make_file(25 * KiB);
  PartServer ps;
  ps.on_request([](int, const auto& req, auto& res) { PartServer::ok(req, res); });

  auto outcome = run(job(ps.server.bucket(), 10 * KiB, 2));

  ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>()) << describe(outcome);
  EXPECT_EQ(outcome.get_if<MultipartOutcome::Completed>()->parts,
            (std::vector<CompletedPart>{{1, "\"e1\""}, {2, "\"e2\""}, {3, "\"e3\""}}));
  auto requests = ps.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    // 11 is the length of "partNumber=". std::stoi stops at the next '&'.
    int p = std::stoi(r.target.substr(r.target.find("partNumber=") + 11));
    // Part p covers bytes (p-1)×10 KiB onward. substr shortens the last slice to the 5 KiB that
    // remain.
    std::string expected = content.substr((p - 1) * 10 * KiB, 10 * KiB);
    EXPECT_EQ(r.method, "PUT");
    EXPECT_NE(r.target.find("uploadId=up-1"), std::string::npos) << r.target;
    EXPECT_TRUE(r.target.starts_with("/dir/data.bin?")) << r.target;
    EXPECT_EQ(r.body, expected) << "part " << p;
    EXPECT_EQ(r.header("Content-Length"), std::to_string(expected.size()));
    // The payload hash header must be the lowercase hex SHA-256 of exactly this part's bytes.
    EXPECT_EQ(r.header("x-amz-content-sha256"), hex_lower(sha256(expected)));
    EXPECT_TRUE(r.header("Authorization").has_value());
    // The request must go out without an Expect header.
    EXPECT_FALSE(r.header("Expect").has_value());
  }
  // Workers finish in any order, so done is sorted before it is compared.
  std::sort(done.begin(), done.end(), [](auto& a, auto& b) { return a.part_number < b.part_number; });
  EXPECT_EQ(done, outcome.get_if<MultipartOutcome::Completed>()->parts);
  ASSERT_FALSE(progress.empty());
  // The last progress value is the full size, and no value along the way exceeds it.
  EXPECT_EQ(progress.back(), content.size());
  EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [&](auto v) { return v <= content.size(); }));
  // Each attempt logs a start line and an outcome line. Both give the part, the attempt out of the
  // maximum, the key and the part's byte count. The success line also gives the time taken and the
  // status, with "-" when no request id came back.
  EXPECT_EQ(log_with("分片 3 第 1/4 次 开始 key=dir/data.bin bytes=5120").size(), 1u);
  auto success = log_with("分片 3 第 1/4 次 成功 key=dir/data.bin bytes=5120 耗时=");
  ASSERT_EQ(success.size(), 1u);
  EXPECT_TRUE(success[0].ends_with("s status=200 request-id=-")) << success[0];
}

TEST_F(UploaderFaultsTest, DotSegmentsOfTheKeyGoOutAsSigned) {
  make_file(1 * KiB);
  PartServer ps;
  ps.on_request([](int, const auto& req, auto& res) { PartServer::ok(req, res); });
  MultipartUploadJob j = job(ps.server.bucket(), 10 * KiB, 1);
  // The "." and ".." segments must reach the target as written, not collapsed into "/b/c.bin".
  j.key = "a/../b/./c.bin";
  auto outcome = run(j);
  ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>()) << describe(outcome);
  ASSERT_EQ(ps.server.requests().size(), 1u);
  EXPECT_TRUE(ps.server.requests()[0].target.starts_with("/a/../b/./c.bin?")) << ps.server.requests()[0].target;
}

TEST_F(UploaderFaultsTest, AnEmptyFileSendsOneEmptyPart) {
  make_file(0);
  PartServer ps;
  ps.on_request([](int, const auto& req, auto& res) { PartServer::ok(req, res); });
  // Four workers, but an empty file has one zero-length part, so there is one PUT with
  // Content-Length 0.
  auto outcome = run(job(ps.server.bucket(), 10 * KiB, 4));
  ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>()) << describe(outcome);
  EXPECT_EQ(outcome.get_if<MultipartOutcome::Completed>()->parts, (std::vector<CompletedPart>{{1, "\"e1\""}}));
  ASSERT_EQ(ps.server.requests().size(), 1u);
  EXPECT_EQ(ps.server.requests()[0].header("Content-Length"), "0");
}

TEST_F(UploaderFaultsTest, ResumedPartsAreNotSentAgain) {
  make_file(25 * KiB);
  PartServer ps;
  ps.on_request([](int, const auto& req, auto& res) { PartServer::ok(req, res); });

  // Part 2 keeps its old ETag and is not sent. Part 9 lies beyond the three parts and is dropped,
  // so there are two requests.
  auto partial = run(job(ps.server.bucket(), 10 * KiB, 4), {{2, "\"old2\""}, {9, "\"x\""}});
  ASSERT_TRUE(partial.is<MultipartOutcome::Completed>());
  EXPECT_EQ(partial.get_if<MultipartOutcome::Completed>()->parts,
            (std::vector<CompletedPart>{{1, "\"e1\""}, {2, "\"old2\""}, {3, "\"e3\""}}));
  EXPECT_EQ(ps.server.requests().size(), 2u);
  // The resumed part counts as already done, so progress still ends at the full size.
  EXPECT_EQ(progress.back(), content.size());

  done.clear();
  // Every part is resumed, so nothing is sent: the server's count stays 2, and done stays empty
  // because it hears only of parts sent in this run.
  auto everything = run(job(ps.server.bucket(), 10 * KiB, 4), {{3, "c"}, {1, "a"}, {2, "b"}});
  ASSERT_TRUE(everything.is<MultipartOutcome::Completed>());
  EXPECT_EQ(everything.get_if<MultipartOutcome::Completed>()->parts,
            (std::vector<CompletedPart>{{1, "a"}, {2, "b"}, {3, "c"}}));
  EXPECT_EQ(ps.server.requests().size(), 2u) << "nothing left to send";
  EXPECT_TRUE(done.empty());
}

TEST_F(UploaderFaultsTest, FinalFailuresEndTheUploadWithTheirAttempts) {
  struct Case {
    std::string name;
    int status;
    std::optional<std::string> etag;
    std::string body;
    StorageError error;
    std::uint32_t attempts;
    std::string log_end;
  };
  const std::string denied = "<Error><Code>AccessDenied</Code><Message>no</Message></Error>";
  const std::string busy = "<Error><Code>ServiceUnavailable</Code><Message>busy</Message></Error>";
  // 403 and a 200 without a usable ETag end after one attempt. 503 is retried until all four
  // attempts are used. Each attempt logs one failure line. The last one ends with the summary,
  // whose request id comes from x-amz-request-id, followed by the decision to stop.
  const Case cases[] = {
      {"403 is not retried", 403, std::nullopt, denied, StorageError::s3_error(403, "AccessDenied", "no"), 1,
       "status=403 request-id=rid error=AccessDenied no → 不重试"},
      {"200 without ETag is not retried", 200, std::nullopt, "", StorageError::unexpected_response(), 1,
       "status=- request-id=rid error=- → 不重试"},
      // An empty ETag would be recorded for resuming and fail every complete request.
      {"200 with an empty ETag is not retried", 200, "", "", StorageError::unexpected_response(), 1,
       "status=- request-id=rid error=- → 不重试"},
      {"503 until the attempts are used up", 503, std::nullopt, busy, StorageError::s3_error(503, "ServiceUnavailable", "busy"), 4,
       "status=503 request-id=rid error=ServiceUnavailable busy → 次数用尽，不再重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh log, file and server, so counts from earlier cases do not carry over.
    log_lines.clear();
    make_file(3 * KiB);
    PartServer ps;
    ps.on_request([&](int, const auto&, auto& res) {
      res.status = c.status;
      res.set_header("x-amz-request-id", "rid");
      if (c.etag) res.set_header("ETag", *c.etag);
      if (!c.body.empty()) res.set_content(c.body, "application/xml");
    });
    auto outcome = run(job(ps.server.bucket(), 10 * KiB, 1));
    ASSERT_TRUE(outcome.is<MultipartOutcome::Failed>()) << describe(outcome);
    const auto& failed = *outcome.get_if<MultipartOutcome::Failed>();
    // The whole StorageError is compared, including the Code and Message parsed from the XML body.
    EXPECT_EQ(failed.failure, PartFailure(PartFailure::Http{c.error}));
    EXPECT_EQ(failed.part_number, 1u);
    EXPECT_EQ(failed.attempts, c.attempts);
    EXPECT_EQ(ps.server.requests().size(), c.attempts);
    auto last = log_with("失败");
    ASSERT_EQ(last.size(), c.attempts);
    EXPECT_TRUE(last.back().ends_with(c.log_end)) << last.back();
  }
}

TEST_F(UploaderFaultsTest, RetriesWaitTheBackoffWithJitter) {
  make_file(3 * KiB);
  PartServer ps;
  // Every request fails with 503, so all four attempts are used and three waits come between them.
  ps.on_request([](int, const auto&, auto& res) { res.status = 503; });
  auto outcome = run(job(ps.server.bucket(), 10 * KiB, 1));
  ASSERT_TRUE(outcome.is<MultipartOutcome::Failed>()) << describe(outcome);
  EXPECT_EQ(outcome.get_if<MultipartOutcome::Failed>()->attempts, 4u);

  auto waits = log_with("→ 重试，等待 ");
  ASSERT_EQ(waits.size(), 3u);
  const auto arrivals = ps.arrival_times();
  ASSERT_EQ(arrivals.size(), 4u);
  // fast_policy's backoff in seconds. Each logged wait must lie between the entry and 25% above
  // it, with 5 ms of slack for rounding in the log. For example, the second wait must be between
  // 0.095 and 0.13 s.
  const double base[] = {0.05, 0.10, 0.20};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(waits[i].starts_with("分片 1 第 " + std::to_string(i + 1) + "/4 次 失败 key=dir/data.bin bytes=3072"))
        << waits[i];
    double d = logged_delay(waits[i]);
    EXPECT_GE(d, base[i] - 0.005) << waits[i];
    EXPECT_LE(d, base[i] * 1.25 + 0.005) << waits[i];
    // The requests themselves must be spaced at least the base delay apart, not only logged that
    // way.
    EXPECT_GE(arrivals[i + 1] - arrivals[i], std::chrono::duration<double>(base[i]));
  }
}

TEST_F(UploaderFaultsTest, RetryAfterIsHonouredUpToTheMaxDelay) {
  struct Case {
    std::string retry_after;
    Duration max_delay;
    double low, high;  // the logged wait
  };
  // Retry-After replaces the 50 ms backoff entry. "0.3" gives 0.3 s plus up to 25% jitter, so up
  // to 0.375. "120" is cut to the 150 ms max_delay, and the jittered value is capped again, so
  // exactly 0.15. "0" means no wait.
  const Case cases[] = {
      {"0.3", 2s, 0.30, 0.375},
      {"120", 150ms, 0.15, 0.15},
      {"0", 2s, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after);
    log_lines.clear();
    make_file(3 * KiB);
    PartServer ps;
    ps.on_request([&](int index, const auto& req, auto& res) {
      // Only the first request fails. The retry succeeds, so exactly one wait is logged.
      if (index == 0) {
        res.status = 503;
        res.set_header("Retry-After", c.retry_after);
      } else {
        PartServer::ok(req, res);
      }
    });
    RetryPolicy policy = fast_policy();
    policy.max_delay = c.max_delay;
    auto outcome = run(job(ps.server.bucket(), 10 * KiB, 1, policy));
    ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>()) << describe(outcome);
    auto waits = log_with("→ 重试，等待 ");
    ASSERT_EQ(waits.size(), 1u);
    double d = logged_delay(waits[0]);
    EXPECT_GE(d, c.low - 0.005);
    EXPECT_LE(d, c.high + 0.005);
    const auto arrivals = ps.arrival_times();
    ASSERT_EQ(arrivals.size(), 2u);
    // The second request must not arrive sooner than the lower bound of the logged wait.
    EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::duration<double>(c.low));
  }
}

TEST_F(UploaderFaultsTest, StallsAndDroppedConnectionsAreRetried) {
  struct Case {
    FaultServer::Step step;
    Duration stall_timeout;
    std::string summary;
  };
  // Only the stall cases need a short stall limit; the others keep a long
  // one, so that a starved process shows no stall where there is none.
  const Case cases[] = {
      {FaultServer::Step::StallBody, 300ms, "error=PartStalled 连续 0.3s 没有进展 → 重试"},
      {FaultServer::Step::StallHead, 300ms, "error=PartStalled 连续 0.3s 没有进展 → 重试"},
      {FaultServer::Step::StallMidHead, 300ms, "error=PartStalled 连续 0.3s 没有进展 → 重试"},
      {FaultServer::Step::DropMidBody, 30s, "error=ConnectionLost ← io "},
      {FaultServer::Step::CloseWithoutReply, 30s, "error=ConnectionLost ← curl protocol: "},
  };
  // Big enough that a body nobody reads fills the socket buffers.
  make_file(12 * MiB);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    log_lines.clear();
    // The server applies the given step and names each ETag after its request index, per the
    // comment below.
    FaultServer server({c.step});
    RetryPolicy policy = fast_policy(c.stall_timeout);
    // On a busy machine an honest exchange may also miss a 0.3 s stall limit
    // and be sent once more: room for that, and the outcome is what counts.
    policy.max_attempts = 8;
    auto outcome = run(job(server.bucket(), 16 * MiB, 1, policy));
    ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>()) << describe(outcome);
    auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u) << "the fault was not retried";
    // The server names each ETag after its request: the last one is the one kept.
    EXPECT_EQ(outcome.get_if<MultipartOutcome::Completed>()->parts,
              (std::vector<CompletedPart>{{1, "\"etag-" + std::to_string(requests.size() - 1) + "\""}}));
    EXPECT_EQ(requests.back().body, content);
    // Only the first attempt must show the fault. Later attempts may be honest retries.
    auto first = log_with("分片 1 第 1/8 次 失败");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find(c.summary), std::string::npos) << first[0];
    // Exactly one attempt succeeds, whatever the number of retries.
    EXPECT_EQ(log_with(" 成功 key=dir/data.bin").size(), 1u);
  }
}

TEST_F(UploaderFaultsTest, RefusedConnectionsAreRetriedUntilTheAttemptsAreUsedUp) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the system pick a free port. getsockname reads it back, and closing the
  // socket leaves the port with nobody listening, so connecting is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nobody listens there now

  make_file(1 * KiB);
  BucketEntry bucket;
  bucket.bucket_name = "bkt";
  // localhost resolves, so the failure happens in the connect phase and is classified as
  // CannotConnect.
  bucket.endpoint = "http://localhost:" + std::to_string(ntohs(addr.sin_port));
  bucket.region = "us-east-1";
  RetryPolicy policy = fast_policy();
  policy.max_attempts = 2;
  auto outcome = run(job(bucket, 10 * KiB, 1, policy));
  ASSERT_TRUE(outcome.is<MultipartOutcome::Failed>()) << describe(outcome);
  const auto& failed = *outcome.get_if<MultipartOutcome::Failed>();
  // A refused connection is retryable. With max_attempts 2 the upload fails after two attempts and
  // reports the last failure.
  EXPECT_EQ(failed.failure,
            PartFailure(PartFailure::Network{NetworkErrorKind::CannotConnect, true, "curl connection failed"}));
  EXPECT_EQ(failed.attempts, 2u);
}

TEST_F(UploaderFaultsTest, CancelDuringABackoffWaitWakesAtOnce) {
  make_file(3 * KiB);
  PartServer ps;
  ps.on_request([](int, const auto&, auto& res) { res.status = 503; });
  RetryPolicy policy = fast_policy();
  // A 120 s backoff that the test must never wait out.
  policy.backoff = {120s};
  Clock::time_point cancelled_at;
  // The hook runs when the retry-wait line is logged, just before the wait begins. It sets cancel
  // there, so the cancel lands during the wait.
  on_log = [&](std::string_view line) {
    if (line.find("→ 重试，等待 ") != std::string_view::npos) {
      cancelled_at = Clock::now();
      cancel = true;
    }
  };
  auto outcome = run(job(ps.server.bucket(), 10 * KiB, 1, policy));
  auto took = Clock::now() - cancelled_at;
  EXPECT_TRUE(outcome.is<MultipartOutcome::Cancelled>());
  EXPECT_LT(took, 60s) << "the 120 s wait was not cut short";
  // The cancel during the wait is logged once for attempt 1, and no second request goes out.
  EXPECT_EQ(log_with("分片 1 第 1/4 次 等待重试时取消 key=dir/data.bin").size(), 1u);
  EXPECT_EQ(ps.server.requests().size(), 1u);
}

TEST_F(UploaderFaultsTest, CancelEndsRequestsInFlightPromptly) {
  struct Case {
    FaultServer::Step step;
    std::size_t size;
  };
  // A body still being sent, and a body sent whole whose reply never comes.
  const Case cases[] = {{FaultServer::Step::StallBody, 12 * MiB}, {FaultServer::Step::StallHead, 1 * KiB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    log_lines.clear();
    // The fixture is reused across cases, so cancel from the previous case is cleared.
    cancel = false;
    make_file(c.size);
    FaultServer server({c.step});
    // The cancel time crosses threads, so it is stored as a raw tick count in an atomic.
    std::atomic<Clock::rep> cancelled_at{0};
    std::thread canceller([&] {
      while (server.requests().empty()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(100ms);
      cancelled_at = Clock::now().time_since_epoch().count();
      cancel = true;
    });
    // A stall limit far beyond the bound below: only the stop can end the request.
    RetryPolicy policy = RetryPolicy::defaults();
    policy.stall_timeout = 600s;
    auto outcome = run(job(server.bucket(), 16 * MiB, 1, policy));
    const auto returned = Clock::now();
    canceller.join();
    EXPECT_TRUE(outcome.is<MultipartOutcome::Cancelled>());
    EXPECT_LT(returned - Clock::time_point(Clock::duration(cancelled_at.load())), 60s);
    // The cancel log line gives the whole file as the part's byte count, because the part size
    // exceeds the file.
    EXPECT_EQ(log_with("分片 1 第 1/4 次 取消 key=dir/data.bin bytes=" + std::to_string(c.size)).size(), 1u);
  }
}

TEST_F(UploaderFaultsTest, AnUploadOnceCancelledNeverCompletes) {
  // The caller withdraws its cancel after the stop began: the parts left
  // unsent must not come back as a complete list.
  make_file(40 * KiB);
  PartServer ps;
  ps.on_request([](int, const auto& req, auto& res) { PartServer::ok(req, res); });
  // One worker and 40 KiB give four parts sent one after another. No progress callback is passed.
  auto outcome = upload_multipart_parts(job(ps.server.bucket(), 10 * KiB, 1), {}, {},
                                        [this](std::uint32_t p, const std::string&) {
                                          // Only part 1's completion raises cancel. It holds the
                                          // flag for a second, then lowers it again.
                                          if (p != 1) return;
                                          cancel = true;
                                          // The coordinator looks every 20 ms: long enough that
                                          // even a starved one has seen it.
                                          std::this_thread::sleep_for(1s);
                                          cancel = false;
                                        });
  EXPECT_TRUE(outcome.is<MultipartOutcome::Cancelled>()) << describe(outcome);
  // Only part 1 was sent: once cancel has been seen, clearing it does not resume the remaining
  // parts.
  EXPECT_EQ(ps.server.requests().size(), 1u);
}

TEST_F(UploaderFaultsTest, TheFirstFailureIsReported) {
  // One part fails at once; the other's reply is held until the upload has
  // ended (the stop closes its request): the one that failed first is
  // reported, whichever its number.
  for (int first : {1, 2}) {
    SCOPED_TRACE(first);
    make_file(20 * KiB);
    std::mutex release_lock;
    std::condition_variable release_cv;
    bool released = false;
    PartServer ps;
    // The part that is not first blocks until released or 120 s pass. The first gets 403, which is
    // not retried and ends the upload, so its number decides what is reported.
    ps.on_request([&, first](int, const httplib::Request& req, httplib::Response& res) {
      int p = std::stoi(req.get_param_value("partNumber"));
      if (p != first) {
        std::unique_lock<std::mutex> guard(release_lock);
        release_cv.wait_for(guard, 120s, [&] { return released; });
      }
      res.status = p == first ? 403 : 404;
    });
    auto outcome = run(job(ps.server.bucket(), 10 * KiB, 2));
    {
      std::lock_guard<std::mutex> guard(release_lock);
      // The flag is set after run returns and before ps goes out of scope, so the held handler can
      // return and the server can stop.
      released = true;
    }
    release_cv.notify_all();
    ASSERT_TRUE(outcome.is<MultipartOutcome::Failed>()) << describe(outcome);
    const auto& failed = *outcome.get_if<MultipartOutcome::Failed>();
    EXPECT_EQ(failed.part_number, static_cast<std::uint32_t>(first));
    // The reported status is the 403 of the part that failed first, not the 404 the held part
    // later gets.
    EXPECT_EQ(failed.failure.get_if<PartFailure::Http>()->error.status(), 403);
  }
}

TEST_F(UploaderFaultsTest, AFileThatShrankFailsWithoutARequest) {
  make_file(15 * KiB);
  PartServer ps;
  ps.on_request([](int, const auto& req, auto& res) { PartServer::ok(req, res); });
  auto j = job(ps.server.bucket(), 10 * KiB, 1);
  // The job expects 30 KiB but the file has 15 KiB. Part 1, bytes 0 to 10 KiB, is sent. Part 2
  // needs bytes 10 to 20 KiB but only 5 KiB exist, so it fails while being read.
  j.total_size = 30 * KiB;  // planned before the file was cut short
  auto outcome = run(j);
  ASSERT_TRUE(outcome.is<MultipartOutcome::Failed>()) << describe(outcome);
  const auto& failed = *outcome.get_if<MultipartOutcome::Failed>();
  EXPECT_EQ(failed.failure, PartFailure(PartFailure::LocalFile{"file changed during upload"}));
  EXPECT_EQ(failed.part_number, 2u);
  // Zero attempts: the part failed before any request was made for it, and the failure is not
  // retried.
  EXPECT_EQ(failed.attempts, 0u);
  EXPECT_EQ(ps.server.requests().size(), 1u);
  // The local-read failure line gives no attempt count, and "-" for status and request id.
  EXPECT_EQ(log_with("分片 2 读取本地文件失败 key=dir/data.bin status=- request-id=- error=LocalFile file changed "
                     "during upload → 不重试")
                .size(),
            1u);
}

TEST_F(UploaderFaultsTest, AMissingFileIsALocalFailure) {
  make_file(1 * KiB);
  PartServer ps;
  auto j = job(ps.server.bucket(), 10 * KiB, 1);
  // The job points at a path that does not exist, so reading fails before any request goes out.
  j.path = dir.path() / "missing.bin";
  auto outcome = run(j);
  ASSERT_TRUE(outcome.is<MultipartOutcome::Failed>()) << describe(outcome);
  // The failure text is the system's message for a missing file.
  EXPECT_EQ(outcome.get_if<MultipartOutcome::Failed>()->failure,
            PartFailure(PartFailure::LocalFile{"No such file or directory"}));
  EXPECT_TRUE(ps.server.requests().empty());
}

}  // namespace
}  // namespace ostrel
