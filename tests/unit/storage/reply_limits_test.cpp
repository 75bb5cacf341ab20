// Reply bodies read into memory are bounded: a server that sends more than
// any real reply holds gets an error, not the process's memory.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/storage/s3_client.h"
#include "core/storage/url.h"
#include "tests/support/fake_s3_server.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::FakeS3Server;
using testing::test_credentials;

constexpr std::size_t MiB = 1024 * 1024;

// Serves `total` bytes of `status`, with or without a Content-Length, and
// counts how many of them the client took.
void serve_bytes(FakeS3Server& server, int status, std::size_t total, bool announce,
                 std::atomic<std::size_t>& written) {
  server.set_handler([=, &written](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    auto provider = [=, &written](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      static const std::string piece(MiB, 'x');
      const std::size_t n = std::min(piece.size(), total - offset);
      if (!sink.write(piece.data(), n)) return false;
      written += n;
      return true;
    };
    if (announce) {
      res.set_content_provider(total, "application/xml",
                               [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provider(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider("application/xml", provider);
    }
  });
}

TEST(ReplyLimits, OversizedReplyBodiesEndTheRequestAndAreNotHeld) {
  struct Case {
    std::string name;
    int status;
    bool announce;
    StorageError::Kind expected;
  } cases[] = {
      {"2xx without a length", 200, false, StorageError::Kind::Network},
      {"2xx announcing its length", 200, true, StorageError::Kind::Network},
      {"error reply", 500, false, StorageError::Kind::RequestFailed},
  };
  const std::size_t slack = testing::socket_buffer_slack();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeS3Server server;
    std::atomic<std::size_t> written{0};
    // More than the limit and everything the sockets can hold beside it, so
    // that a client reading on to the end would be seen.
    const std::size_t total = kMaxReplyInMemory + slack + 32 * MiB;
    serve_bytes(server, c.status, total, c.announce, written);
    StorageClient client = StorageClient::create();

    auto page = client.list_objects_page(server.bucket(), test_credentials(), "", "/", std::nullopt);

    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind(), c.expected) << page.error().fmt();
    if (c.expected == StorageError::Kind::Network) {
      EXPECT_NE(page.error().message().find("limit"), std::string::npos) << page.error().message();
    } else {
      // Only the beginning of the body names the failure.
      EXPECT_EQ(page.error().message(), std::string(kErrorTextChars, 'x') + "…");
    }
    // The client stopped reading at the limit: what the server got rid of
    // beyond it is what socket buffers hold, not the rest of the body.
    EXPECT_LT(written.load(), kMaxReplyInMemory + slack);
  }
}

TEST(ReplyLimits, FetchUrlTakesItsLimitFromTheCaller) {
  struct Case {
    std::size_t body_size;
    bool announce;
    bool ok;
  } cases[] = {
      {1000, true, true},
      {1000, false, true},
      {1001, true, false},
      {1001, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body_size) + (c.announce ? " announced" : " chunked"));
    FakeS3Server server;
    std::atomic<std::size_t> written{0};
    serve_bytes(server, 200, c.body_size, c.announce, written);
    StorageClient client = StorageClient::create();
    auto url = object_url(server.bucket(), "preview.png");
    ASSERT_TRUE(url.ok());

    auto body = client.fetch_url(*url, 1000);

    ASSERT_EQ(body.ok(), c.ok);
    if (body.ok()) {
      EXPECT_EQ(body->size(), c.body_size);
    } else {
      EXPECT_EQ(body.error().kind(), StorageError::Kind::Network);
    }
  }
}

}  // namespace
}  // namespace ostrel
