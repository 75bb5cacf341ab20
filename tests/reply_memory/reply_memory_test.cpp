// How much memory reading a capped reply takes at its peak, counted by
// replacing operator new in this program: only what the reading thread
// allocates counts (the in-process server's threads do not).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/storage/s3_client.h"
#include "core/storage/url.h"
#include "tests/support/fake_s3_server.h"

namespace {

thread_local bool tracked_thread = false;
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Ahead of every block: its size and whether it counts. 16 bytes keep the
// block as aligned as malloc's.
struct alignas(16) BlockHeader {
  std::size_t size;
  bool tracked;
};

void* allocate(std::size_t n) {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + n));
  if (header == nullptr) return nullptr;
  header->size = n;
  header->tracked = tracked_thread;
  if (header->tracked) {
    const std::size_t now = live_bytes.fetch_add(n) + n;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
  }
  return header + 1;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  auto* header = static_cast<BlockHeader*>(p) - 1;
  if (header->tracked) live_bytes.fetch_sub(header->size);
  std::free(header);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace ostrel {
namespace {

using testing::FakeS3Server;
using testing::test_credentials;

constexpr std::size_t MiB = 1024 * 1024;
// What a reply may take beyond its cap: a small buffer, the HTTP agent's.
constexpr std::size_t kSlack = 4 * MiB;

// Counts what this thread allocates from construction on; peak() is the
// most held at once beyond what was live at the start.
class PeakCounter {
 public:
  PeakCounter() : base_(live_bytes.load()) {
    peak_bytes = base_;
    tracked_thread = true;
  }
  ~PeakCounter() { tracked_thread = false; }
  std::size_t peak() const { return peak_bytes.load() - base_; }

 private:
  std::size_t base_;
};

// Serves `total` bytes with `status`, announced or chunked.
void serve_bytes(FakeS3Server& server, int status, std::size_t total, bool announce) {
  server.set_handler([=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    auto provider = [=](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      static const std::string piece(MiB, 'x');
      return sink.write(piece.data(), std::min(piece.size(), total - offset));
    };
    if (announce) {
      res.set_content_provider(total, "application/octet-stream",
                               [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provider(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider("application/octet-stream", provider);
    }
  });
}

TEST(ReplyMemory, ACappedReplyPeaksAtItsCapPlusAFewMiB) {
  constexpr std::size_t kCap = 16 * MiB;
  struct Case {
    std::string name;
    int status;
    std::size_t size;
    bool announce;
    bool ok;
  } cases[] = {
      {"chunked, below the cap", 200, 12 * MiB, false, true},
      {"chunked, filling the cap", 200, kCap, false, true},
      {"chunked, past the cap", 200, kCap + 8 * MiB, false, false},
      {"announced, filling the cap", 200, kCap, true, true},
      {"error reply, chunked and long", 500, kCap + 8 * MiB, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeS3Server server;
    serve_bytes(server, c.status, c.size, c.announce);
    StorageClient client = StorageClient::create();
    auto url = object_url(server.bucket(), "blob");
    ASSERT_TRUE(url.ok());
    std::size_t peak = 0;
    {
      PeakCounter counter;
      auto body = client.fetch_url(*url, kCap);
      ASSERT_EQ(body.ok(), c.ok);
      if (body.ok()) EXPECT_EQ(body->size(), c.size);
      peak = counter.peak();
    }
    EXPECT_LE(peak, kCap + kSlack) << peak / MiB << " MiB";
  }
}

TEST(ReplyMemory, AListingPageBeyondTheReplyCapIsRefusedWithinIt) {
  FakeS3Server server;
  serve_bytes(server, 200, kMaxReplyInMemory + 8 * MiB, false);
  StorageClient client = StorageClient::create();
  std::size_t peak = 0;
  {
    PeakCounter counter;
    auto page = client.list_objects_page(server.bucket(), test_credentials(), "", "/", std::nullopt);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind(), StorageError::Kind::Network);
    peak = counter.peak();
  }
  EXPECT_LE(peak, kMaxReplyInMemory + kSlack) << peak / MiB << " MiB";
}

}  // namespace
}  // namespace ostrel
