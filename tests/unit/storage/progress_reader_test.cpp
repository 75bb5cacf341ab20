/*
 * Tests ProgressReader over an in-memory body and over a byte range of a file. drain pulls
 * fixed-size pieces until a read fails or returns zero, so each test can check the bytes
 * delivered, the totals passed to the progress callback, rewinding, short files, cancellation and
 * missing files. Running out of file before the range ends is an error not marked cancelled, while
 * setting the shared cancel flag fails the next read with the cancelled mark.
 */
#include "core/storage/progress_reader.h"

#include <gtest/gtest.h>

#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::ScratchDir;

void drain(ProgressReader& reader, std::size_t piece, std::string* out = nullptr) {
  std::vector<std::uint8_t> buf(piece);
  for (;;) {
    auto n = reader.read(buf);
    EXPECT_TRUE(n.ok());
    // Stops on an error as well as at end of data, so a failing reader cannot loop forever; the
    // expectation above has already recorded the failure.
    if (!n || *n == 0) break;
    if (out) out->append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

TEST(ProgressReader, ReportsEvery256KiBAndAtTheEnd) {
  // A 1 MiB body read in 64 KiB pieces reports at each 256 KiB multiple, the last being the end.
  // Bodies under 256 KiB report once, at their total, even an empty one, which reports 0.
  struct Case {
    std::size_t size;
    std::size_t piece;
    std::vector<std::uint64_t> reports;
  } cases[] = {
      {1 << 20, 65536, {262144, 524288, 786432, 1048576}},
      {1000, 300, {1000}},
      {300000, 100000, {300000}},
      {0, 100, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint8_t> body(c.size, 7);
    std::vector<std::uint64_t> reports;
    ProgressReader reader(body, [&](std::uint64_t n) { reports.push_back(n); }, nullptr);
    drain(reader, c.piece);
    EXPECT_EQ(reports, c.reports);
    EXPECT_TRUE(reader.finished());
  }
}

TEST(ProgressReader, ReadsAFileRange) {
  ScratchDir dir;
  auto path = dir.write_file("f", "0123456789abcdef");
  // The range starts at offset 3 and spans 9 bytes, which is "3456789ab".
  auto reader = ProgressReader::open_file(BodyFileRange{path, 3, 9}, nullptr, nullptr);
  ASSERT_TRUE(reader.ok());
  std::string got;
  drain(*reader, 4, &got);
  EXPECT_EQ(got, "3456789ab");

  ASSERT_TRUE(reader->rewind(2));  // a resend starts over from the given point
  got.clear();
  // The rewind point counts from the range start, not the file start: offset 3 + 2 lands on '5'.
  drain(*reader, 100, &got);
  EXPECT_EQ(got, "56789ab");
}

TEST(ProgressReader, FailsWhenTheFileIsShorterThanItsRange) {
  ScratchDir dir;
  auto path = dir.write_file("f", "short");
  auto reader = ProgressReader::open_file(BodyFileRange{path, 0, 100}, nullptr, nullptr);
  ASSERT_TRUE(reader.ok());
  std::vector<std::uint8_t> buf(64);
  // This read gets the 5 bytes the file has; only the following read finds the range unfilled.
  ASSERT_TRUE(reader->read(buf).ok());
  auto end = reader->read(buf);
  ASSERT_FALSE(end.ok());
  EXPECT_FALSE(end.error().cancelled);
}

TEST(ProgressReader, CancelFlagFailsTheNextRead) {
  std::atomic<bool> cancel{false};
  std::vector<std::uint8_t> body(10, 1);
  ProgressReader reader(body, nullptr, &cancel);
  std::vector<std::uint8_t> buf(4);
  ASSERT_TRUE(reader.read(buf).ok());
  // The flag is only looked at when read is called, so the read before this one still succeeded.
  cancel = true;
  auto n = reader.read(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().cancelled);
  EXPECT_EQ(n.error().text, "cancelled");
}

TEST(ProgressReader, MissingFileIsAnIoError) {
  auto reader = ProgressReader::open_file(BodyFileRange{"/no/such/file", 0, 1}, nullptr, nullptr);
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.error().kind(), StorageError::Kind::Io);
}

}  // namespace
}  // namespace ostrel
