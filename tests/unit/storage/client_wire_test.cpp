// What StorageClient::execute puts on the wire and how it reads replies,
// against the in-process fake server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "core/common/digests.h"
#include "core/storage/s3_client.h"
#include "core/storage/sigv4.h"
#include "core/storage/url.h"
#include "tests/support/fake_s3_server.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::FakeS3Server;
using testing::ScratchDir;
using testing::SilentListener;
using testing::test_credentials;

// Turns a text body into the byte vector the signing functions take.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Pairs the in-process fake server with a default-configured client. Tests read what arrived
// through server.last_request() or server.requests().
class ClientWireTest : public ::testing::Test {
 protected:
  // Builds the object URL for the key in the fake server's bucket and signs the request with the
  // test credentials, body and extra headers. Failures are reported with EXPECT because the helper
  // returns a value.
  StorageRequest signed_request(std::string_view method, std::string_view key, std::string_view body = "",
                                const HeaderList& extra = {}) {
    auto url = object_url(server.bucket(), key);
    EXPECT_TRUE(url.ok());
    auto req = StorageRequest::make_signed(method, *url, "us-east-1", test_credentials(), bytes_of(body),
                                           std::nullopt, extra);
    EXPECT_TRUE(req.ok());
    return std::move(*req);
  }

  // Runs a request end to end. execute sends it and reads the reply head; check_response then
  // reads the body with preview allowed and turns a non-success status into an error. A failed
  // execute is passed on unchanged.
  StorageResult<std::vector<std::uint8_t>> send(const StorageRequest& req) {
    auto response = client.execute(req, TransferControl::none());
    if (!response) return response.failure();
    return client.check_response(std::move(*response), true);
  }

  FakeS3Server server;
  StorageClient client = StorageClient::create();
};

// Content-Length goes out for PUT and POST even with an empty body ("0"), and never for GET or
// DELETE without a body. No request uses chunked encoding or Expect, and the body must arrive byte
// for byte.
TEST_F(ClientWireTest, ContentLengthOnlyForBodiesAndBodyMethods) {
  struct Case {
    std::string method;
    std::string body;
    std::optional<std::string> content_length;
  } cases[] = {
      {"GET", "", std::nullopt},
      {"DELETE", "", std::nullopt},
      {"PUT", "", "0"},
      {"POST", "", "0"},
      {"POST", std::string(65, 'x'), "65"},
      {"PUT", "hello", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
    auto req = signed_request(c.method, "k", c.body);
    ASSERT_TRUE(send(req).ok());
    auto seen = server.last_request();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.header("Content-Length"), c.content_length);
    EXPECT_EQ(seen.body, c.body);
    EXPECT_FALSE(seen.header("Transfer-Encoding").has_value());
    EXPECT_FALSE(seen.header("Expect").has_value());
    // The Host the server sees is the one that was signed, port included.
    EXPECT_EQ(seen.header_count("Host"), 1u);
    EXPECT_EQ(seen.header("Host"), std::string(*req.header("Host")));
    // The signed Host is the bucket-style "bkt.localhost" plus the server's port, so the request
    // only matches if the port is sent exactly as signed.
    EXPECT_EQ(seen.header("Host"), "bkt.localhost:" + std::to_string(server.port()));
    EXPECT_EQ(seen.header("Authorization"), std::string(*req.header("Authorization")));
  }
}

TEST_F(ClientWireTest, DotSegmentsOfAKeyAreSentAsSigned) {
  // "." and ".." are ordinary key text to S3; collapsing them would change
  // the object and break the signature.
  for (std::string key : {"a/../b.txt", "x/./y", "dir/..", "../top"}) {
    auto req = signed_request("GET", key);
    ASSERT_TRUE(send(req).ok()) << key;
    // The target is "/" plus the key untouched, so "a/../b.txt" arrives as "/a/../b.txt".
    EXPECT_EQ(server.last_request().target, "/" + key);
  }
}

// Sends bytes 1000 through 290999 of a 300000-byte file. The content cycles through the alphabet,
// so a wrong offset shows in the body. Progress counts are cumulative: the last report is the full
// 290000, and there are at most two because 290000 passes 256 KiB (262144) only once.
TEST_F(ClientWireTest, FileRangeIsStreamedWithItsLength) {
  ScratchDir dir;
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
  auto path = dir.write_file("data.bin", content);
  auto url = object_url(server.bucket(), "f");
  ASSERT_TRUE(url.ok());
  // Signing with the unsigned-payload marker keeps the file's bytes out of the signature, and the
  // bucket entry supplies the signing details.
  auto req = StorageRequest::make_signed_with_hash("PUT", *url, server.bucket(), test_credentials(),
                                                   BodyFileRange{path, 1000, 290000}, kUnsignedPayload,
                                                   std::nullopt, {});
  ASSERT_TRUE(req.ok());
  std::vector<std::uint64_t> reports;
  auto response = client.execute(*req, TransferControl{[&](std::uint64_t n) { reports.push_back(n); }, nullptr});
  ASSERT_TRUE(response.ok()) << response.error().fmt();
  ASSERT_TRUE(client.check_response(std::move(*response), true).ok());
  auto seen = server.last_request();
  EXPECT_EQ(seen.header("Content-Length"), "290000");
  EXPECT_EQ(seen.body, content.substr(1000, 290000));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 290000u);
  EXPECT_LE(reports.size(), 2u);  // once past 256 KiB, once at the end
}

// A body file that cannot be opened fails as an Io error before anything is sent, so the server
// sees no request.
TEST_F(ClientWireTest, MissingBodyFileIsAnIoError) {
  StorageRequest req = signed_request("PUT", "k");
  req.body = BodyFileRange{"/nonexistent/file", 0, 10};
  auto response = client.execute(req, TransferControl::none());
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), StorageError::Kind::Io);
  EXPECT_TRUE(server.requests().empty());
}

// execute itself refuses each of these: header text with CR or LF, a header name with a space, a
// non-HTTP scheme, and a URL that does not parse. All fail with the Network kind, and none reaches
// the server.
TEST_F(ClientWireTest, RequestsThatCannotBeSentAreRefusedBeforeSending) {
  struct Case {
    std::string name;
    StorageRequest request;
  };
  std::vector<Case> cases;
  cases.push_back({"CR LF in a header value", signed_request("GET", "k", "", {{"x-amz-meta-a", "1\r\nX-Injected: 1"}})});
  cases.push_back({"LF alone", signed_request("GET", "k", "", {{"x-amz-meta-a", "1\nX: 2"}})});
  cases.push_back({"header name with a space", signed_request("GET", "k", "", {{"bad name", "v"}})});
  cases.push_back({"file URL", StorageRequest{"GET", "file:///etc/passwd", {}, BodyNone{}}});
  cases.push_back({"unparsable URL", StorageRequest{"GET", "http://[::1", {}, BodyNone{}}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = client.execute(c.request, TransferControl::none());
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind(), StorageError::Kind::Network);
  }
  EXPECT_TRUE(server.requests().empty());
}

// Any 2xx status is success and returns the body, 299 included; from 300 on it is an error. An S3
// error document yields its Code and Message, never the XML, with an empty message when none is
// sent (as for SlowDown). A binary body is reported only by its size, and other text is collapsed
// and cut.
TEST_F(ClientWireTest, StatusDecidesSuccess) {
  const std::string signature =
      "The request signature we calculated does not match the signature you provided. Check your key and signing "
      "method.";
  const std::string long_text(5000, 'w');
  // In the 502 case the collapsed start "<html> <head><title>502 Bad Gateway</title></head>
  // <body>" is 57 characters. kErrorTextChars minus 57 'w's therefore fill the rest of the limit
  // before the "…".
  struct Case {
    int status;
    std::string body;
    std::optional<StorageError> error;  // none: success
  } cases[] = {
      {200, "<ok/>", std::nullopt},
      {204, "", std::nullopt},
      {299, "fine", std::nullopt},
      {300, "many", StorageError::request_failed(300, "many")},
      {404, "", StorageError::request_failed(404, "")},
      {500, std::string("\xff\xfe\x00\x01\x80\x81\x82\x83\x84\x85", 10),
       StorageError::request_failed(500, "(binary 10 bytes)")},
      {503, "<Error><Code>SlowDown</Code></Error>", StorageError::s3_error(503, "SlowDown", "")},
      // The Code and Message of an error document, never its XML.
      {403,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SignatureDoesNotMatch</Code><Message>" + signature +
           "</Message><StringToSign>" + long_text + "</StringToSign><RequestId>r1</RequestId></Error>",
       StorageError::s3_error(403, "SignatureDoesNotMatch", signature)},
      // Any other body: only its beginning, white space collapsed.
      {502, "<html>\n  <head><title>502 Bad Gateway</title></head>\n<body>" + long_text + "</body></html>",
       StorageError::request_failed(
           502, "<html> <head><title>502 Bad Gateway</title></head> <body>" +
                    std::string(kErrorTextChars - 57, 'w') + "…")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.reply(c.status, c.body);
    auto result = send(signed_request("GET", "k"));
    ASSERT_EQ(result.ok(), !c.error);
    if (!c.error) {
      // A success returns the raw body unchanged.
      EXPECT_EQ(std::string(result->begin(), result->end()), c.body);
    } else {
      EXPECT_EQ(result.error(), *c.error);
    }
  }
  // fmt puts the status, the code and the message into one readable line.
  EXPECT_EQ(StorageError::s3_error(403, "SignatureDoesNotMatch", signature).fmt(),
            "Storage request failed (403). SignatureDoesNotMatch: " + signature);
}

// The 301 comes back as an error carrying its status. The client does not follow it, so the server
// sees one request.
TEST_F(ClientWireTest, RedirectIsNotFollowed) {
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/k") res.set_redirect("/elsewhere", 301);
  });
  auto result = send(signed_request("GET", "k"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().status(), 301);
  EXPECT_EQ(server.requests().size(), 1u);
}

// 3 MiB plus 17 bytes, filled with i*7 % 251 so that a lost, repeated or moved byte changes the
// result.
TEST_F(ClientWireTest, LargeReplyBodyIsReadWhole) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  server.reply(200, big, "application/octet-stream");
  auto result = send(signed_request("GET", "k"));
  ASSERT_TRUE(result.ok()) << result.error().fmt();
  EXPECT_EQ(result->size(), big.size());
  EXPECT_TRUE(std::string(result->begin(), result->end()) == big);
}

// The agent holds what curl delivers until the reader takes it: a reader
// that takes less than one delivery at a time, or more, still gets every
// byte once and in order.
TEST_F(ClientWireTest, ReplyBodyReadInPiecesOfAnySizeArrivesWhole) {
  std::string big(2 * 1024 * 1024 + 11, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 251);
  server.reply(200, big, "application/octet-stream");
  // Piece sizes range from one byte to more than the whole body. Each read returns at most the
  // buffer's size, and 0 marks the end.
  for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{65536}, std::size_t{300000},
                            std::size_t{3 * 1024 * 1024}}) {
    SCOPED_TRACE(piece);
    auto response = client.execute(signed_request("GET", "k"), TransferControl::none());
    ASSERT_TRUE(response.ok()) << response.error().fmt();
    std::string got;
    std::vector<std::uint8_t> buffer(piece);
    for (;;) {
      auto n = response->body->read(buffer);
      ASSERT_TRUE(n.ok()) << n.error().fmt();
      if (*n == 0) break;
      ASSERT_LE(*n, piece);
      got.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
  }
}

// A reply that announces more bytes than it sends, then closes.
void reply_cut_short(httplib::Response& res, std::size_t announced, std::size_t sent) {
  // The provider writes `sent` bytes on its first call. At the next offset, which equals sent, it
  // returns false, and the connection closes with the announced length unmet.
  res.set_content_provider(announced, "application/octet-stream",
                           [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             if (offset >= sent) return false;
                             std::string part(sent, 'x');
                             sink.write(part.data(), part.size());
                             return true;
                           });
}

// 100000 bytes are announced and 5000 sent, so the short body has to be a Network error rather
// than a truncated success.
TEST_F(ClientWireTest, BodyCutShortIsANetworkError) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) { reply_cut_short(res, 100000, 5000); });
  auto result = send(signed_request("GET", "k"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), StorageError::Kind::Network);
}

// A bucket whose endpoint is the silent listener. No reply arrives from it in these tests, so
// requests there wait until a time-out or a cancel ends them.
BucketEntry silent_bucket(const SilentListener& listener) {
  BucketEntry bucket;
  bucket.bucket_name = "bkt";
  bucket.endpoint = listener.endpoint();
  bucket.region = "us-east-1";
  return bucket;
}

// Only the head time-out is shortened, to 300 ms. The wait must last at least that long and end in
// a Network error whose message says "timed out".
TEST_F(ClientWireTest, ReplyHeadThatDoesNotArriveInTimeFails) {
  SilentListener silent;
  AgentSettings settings;
  settings.reply_head_timeout = std::chrono::milliseconds(300);
  StorageClient impatient = StorageClient::create(settings);
  auto url = object_url(silent_bucket(silent), "k");
  ASSERT_TRUE(url.ok());
  auto req = StorageRequest::make_signed("GET", *url, "us-east-1", test_credentials(), {}, std::nullopt, {});
  ASSERT_TRUE(req.ok());
  auto started = std::chrono::steady_clock::now();
  auto response = impatient.execute(*req, TransferControl::none());
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), StorageError::Kind::Network);
  EXPECT_NE(response.error().message().find("timed out"), std::string::npos) << response.error().message();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // Far below the program's own 60 s, far above what a busy machine adds.
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST_F(ClientWireTest, ReplyBodyThatStopsMidwayTimesOut) {
  // The handler holds the rest of the body back until the client has given
  // up (or a minute has passed, so a client that never gives up ends with a
  // dropped connection instead of the time-out's text).
  struct Gate {
    // The lock and condition variable let the server thread sleep until release() sets open,
    // instead of polling.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void release() {
      std::lock_guard<std::mutex> guard(lock);
      open = true;
      changed.notify_all();
    }
  };
  // Shared with the handler's lambdas, so the gate stays alive as long as a server thread may
  // still wait on it.
  auto gate = std::make_shared<Gate>();
  // Opens the gate on every way out of the test, failed ASSERTs included, so the server thread is
  // never left waiting the full minute.
  struct Release {
    std::shared_ptr<Gate> gate;
    ~Release() { gate->release(); }
  } release_on_exit{gate};
  server.set_handler([gate](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/octet-stream",
                             [gate](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The first call writes 1000 bytes. Any later call waits for the
                               // gate, then returns false to end the reply.
                               if (offset > 0) {
                                 std::unique_lock<std::mutex> held(gate->lock);
                                 gate->changed.wait_for(held, std::chrono::seconds(60), [&] { return gate->open; });
                                 return false;
                               }
                               std::string piece(1000, 'b');
                               return sink.write(piece.data(), piece.size());
                             });
  });
  AgentSettings settings;
  // Only the stall time-out is shortened; the head arrives normally.
  settings.body_stall_timeout = std::chrono::milliseconds(300);
  StorageClient impatient = StorageClient::create(settings);
  auto response = impatient.execute(signed_request("GET", "k"), TransferControl::none());
  // The head and the first bytes arrive, so execute succeeds. The stall shows only while
  // check_response reads the body.
  ASSERT_TRUE(response.ok()) << response.error().fmt();
  auto body = impatient.check_response(std::move(*response), false);
  // Opened as soon as the client has given up, so the handler ends at once.
  gate->release();
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().kind(), StorageError::Kind::Network);
  EXPECT_NE(body.error().message().find("timed out after 300 ms waiting for reply data"), std::string::npos)
      << body.error().message();
}

// The server records each request's client-side port, and equal ports mean the same connection.
// Two requests in a row plus one from another thread share a single connection. After
// close_connections, the next request opens a new one.
TEST_F(ClientWireTest, ConnectionsAreReusedAcrossRequestsAndThreads) {
  std::vector<int> ports;
  std::mutex lock;
  server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(lock);
    ports.push_back(req.remote_port);
    res.status = 200;
  });
  ASSERT_TRUE(send(signed_request("GET", "a")).ok());
  ASSERT_TRUE(send(signed_request("GET", "b")).ok());
  std::thread other([&] { ASSERT_TRUE(send(signed_request("GET", "c")).ok()); });
  other.join();
  // The handler runs on the server's threads: read what it wrote under its lock.
  auto seen = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return ports;
  };
  const std::vector<int> reused = seen();
  ASSERT_EQ(reused.size(), 3u);
  EXPECT_EQ(reused[1], reused[0]);
  EXPECT_EQ(reused[2], reused[0]);

  client.agent()->close_connections();
  ASSERT_TRUE(send(signed_request("GET", "d")).ok());
  const std::vector<int> after_close = seen();
  ASSERT_EQ(after_close.size(), 4u);
  EXPECT_NE(after_close.back(), reused[0]);
}

// agent_factory makes a new agent, separate from the client's own, with the defaults: 30 s to
// connect, 60 s for the reply head and 60 s of body stall.
TEST_F(ClientWireTest, AgentFactoryMakesAnIndependentAgent) {
  auto agent = client.agent_factory()();
  ASSERT_NE(agent, nullptr);
  EXPECT_NE(agent, client.agent());
  EXPECT_EQ(agent->settings().connect_timeout, std::chrono::milliseconds(30000));
  EXPECT_EQ(agent->settings().reply_head_timeout, std::chrono::milliseconds(60000));
  EXPECT_EQ(agent->settings().body_stall_timeout, std::chrono::milliseconds(60000));
}

// The flag is already set when execute is called, so it ends with Cancelled rather than a Network
// error.
TEST_F(ClientWireTest, CancelFlagStopsTheBody) {
  std::atomic<bool> cancel{true};
  auto req = signed_request("PUT", "k", "some body");
  auto response = client.execute(req, TransferControl{nullptr, &cancel});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), StorageError::Kind::Cancelled);
}

TEST_F(ClientWireTest, CancelWhileTheServerStopsReadingTheBody) {
  // The body stalls in full socket buffers: the reader is not called, so
  // the cancel flag has to be seen between reads.
  SilentListener silent;
  ScratchDir dir;
  // 64 MiB is far more than socket buffers hold, so the upload is still stuck when the canceller
  // sets the flag after 300 ms.
  constexpr std::uint64_t kSize = 64 * 1024 * 1024;
  auto path = dir.write_file("big.bin", std::string(kSize, 'z'));
  auto url = object_url(silent_bucket(silent), "big");
  ASSERT_TRUE(url.ok());
  auto req = StorageRequest::make_signed_with_hash("PUT", *url, silent_bucket(silent), test_credentials(),
                                                   BodyFileRange{path, 0, kSize}, kUnsignedPayload, std::nullopt,
                                                   {});
  ASSERT_TRUE(req.ok());
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  // execute returns only through the cancel, since the listener never takes the rest of the body.
  auto response = client.execute(*req, TransferControl{nullptr, &cancel});
  canceller.join();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), StorageError::Kind::Cancelled);
}

}  // namespace
}  // namespace ostrel
