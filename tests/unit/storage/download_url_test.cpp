// Streaming a full URL to a file under a size limit: the file is complete
// or left as it was, and a body past the limit is stopped, not stored.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "core/storage/s3_client.h"
#include "core/storage/url.h"
#include "tests/support/fake_s3_server.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::FakeS3Server;
using testing::ScratchDir;

constexpr std::size_t MiB = 1024 * 1024;

// Serves `total` bytes ('a' + offset % 26), with a Content-Length or chunked.
void serve_bytes(FakeS3Server& server, int status, std::size_t total, bool announce,
                 std::atomic<std::size_t>& written) {
  server.set_handler([=, &written](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (announce && total == 0) {
      // A content provider of length 0 sends no Content-Length at all (the
      // body would then end only when the connection closes); an empty
      // content announces "Content-Length: 0".
      res.set_content("", "image/jpeg");
      return;
    }
    auto provider = [=, &written](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      std::string piece(std::min<std::size_t>(256 * 1024, total - offset), ' ');
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>('a' + (offset + i) % 26);
      if (!sink.write(piece.data(), piece.size())) return false;
      written += piece.size();
      return true;
    };
    if (announce) {
      res.set_content_provider(total, "image/jpeg", [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        return provider(offset, sink);
      });
    } else {
      res.set_chunked_content_provider("image/jpeg", provider);
    }
  });
}

std::size_t leftovers(const fs::path& dir, const fs::path& target) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path() != target) ++n;
  return n;
}

TEST(DownloadUrl, StreamsUpToTheLimitAndStopsPastIt) {
  // A body past the limit by more than the socket buffers can hold, so that
  // a client reading on to its end would be seen.
  const std::size_t slack = testing::socket_buffer_slack();
  struct Case {
    std::size_t body_size;
    bool announce;
    std::uint64_t limit;
    bool ok;
  } cases[] = {
      {3 * MiB, true, 3 * MiB, true},       {3 * MiB, false, 3 * MiB, true},
      {3 * MiB + 1, true, 3 * MiB, false},  {3 * MiB + 1, false, 3 * MiB, false},
      {0, true, 0, true},                   {1 * MiB + 2 * slack + 32 * MiB, false, 1 * MiB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body_size) + (c.announce ? " announced" : " chunked") + " limit " +
                 std::to_string(c.limit));
    FakeS3Server server;
    ScratchDir dir;
    const fs::path target = dir.write_file("rendition.jpg", "old");
    std::atomic<std::size_t> written{0};
    serve_bytes(server, 200, c.body_size, c.announce, written);
    StorageClient client = StorageClient::create();
    auto url = object_url(server.bucket(), "scan.heic");
    ASSERT_TRUE(url.ok());
    std::uint64_t last_progress = 0;

    auto got = client.download_url(*url, target, c.limit, [&](std::uint64_t n) { last_progress = n; }, nullptr);
    // An object download under the same limit ends the same way.
    ScratchDir object_dir;
    const fs::path object_target = object_dir.write_file("copy.bin", "old");
    auto copied = client.download_object(server.bucket(), testing::test_credentials(), "scan.heic", object_target, {},
                                         nullptr, c.limit);
    EXPECT_EQ(copied.ok(), c.ok) << (copied.ok() ? "" : copied.error().fmt());
    EXPECT_EQ(ScratchDir::read_file(object_target).size(), c.ok ? c.body_size : 3u);
    EXPECT_EQ(leftovers(object_dir.path(), object_target), 0u);

    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? "" : got.error().fmt());
    if (got.ok()) {
      EXPECT_EQ(*got, c.body_size);
      EXPECT_EQ(last_progress, c.body_size);
      const std::string content = ScratchDir::read_file(target);
      ASSERT_EQ(content.size(), c.body_size);
      if (!content.empty()) {
        EXPECT_EQ(content.back(), static_cast<char>('a' + (c.body_size - 1) % 26));
      }
    } else {
      EXPECT_EQ(got.error().kind(), StorageError::Kind::Network);
      EXPECT_NE(got.error().message().find("limit"), std::string::npos) << got.error().message();
      EXPECT_EQ(ScratchDir::read_file(target), "old") << "the target is left as it was";
      // Stopped near the limit: the rest of a large body is never taken (two
      // downloads, each leaving at most what the socket buffers hold).
      EXPECT_LT(written.load(), 2 * (c.limit + slack));
    }
    EXPECT_EQ(leftovers(dir.path(), target), 0u) << "no temporary file stays behind";
  }
}

TEST(DownloadUrl, AnErrorReplyIsRequestFailedAndWritesNothing) {
  FakeS3Server server;
  server.reply(403, "<Error><Code>AccessDenied</Code></Error>");
  ScratchDir dir;
  const fs::path target = dir.path() / "r.jpg";
  StorageClient client = StorageClient::create();
  auto url = object_url(server.bucket(), "scan.heic");
  ASSERT_TRUE(url.ok());

  auto got = client.download_url(*url, target, 1 * MiB, {}, nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), StorageError::Kind::RequestFailed);
  EXPECT_EQ(got.error().status(), 403);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Unsigned: the link carries its own signature.
  EXPECT_FALSE(server.last_request().header("Authorization").has_value());
}

}  // namespace
}  // namespace ostrel
