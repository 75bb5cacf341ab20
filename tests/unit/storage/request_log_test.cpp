/*
 * Tests RequestLog, a sink built from a path and byte limit that appends each message as one
 * stamped line to a 0600 file. It also tests the helpers that shape logged text: body_preview,
 * truncation_marker, header_summary and headers_for_log. The sink tests check that long lines are
 * cut on UTF-8 boundaries, that files rotate to ".1" and that files far over the limit move to
 * ".legacy" names. They also check that unwritable paths are silently skipped and that copies of
 * one sink used from several threads write whole lines.
 */
#include "core/storage/request_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::ScratchDir;

// "[2025-03-01T12:00:00Z] " is 23 bytes.
constexpr std::size_t kStampBytes = 23;

std::string read(const std::filesystem::path& p) { return ScratchDir::read_file(p); }

TEST(RequestLog, AppendsStampedLinesToA0600File) {
  ScratchDir dir;
  auto path = dir.path() / "quelfin.log";
  auto sink = RequestLog::create(path, kRequestLogMaxBytes);
  EXPECT_FALSE(std::filesystem::exists(path));  // creating touches no file
  sink("→ GET http://b.example/k");
  sink("two\nlines");
  std::string text = read(path);
  std::regex shape(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] → GET http://b\.example/k\n)"
                   R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] two\nlines\n)");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RequestLog, LongLinesAreCutOnACharacterBoundary) {
  ScratchDir dir;
  auto path = dir.path() / "log";
  auto sink = RequestLog::create(path, kRequestLogMaxBytes);

  // The stamp plus 65513 bytes is exactly kMaxLogLineBytes; the file holds that plus a newline, so
  // a line at the limit is not cut.
  sink(std::string(kMaxLogLineBytes - kStampBytes, 'a'));  // exactly 65536 bytes
  std::string whole = read(path);
  EXPECT_EQ(whole.size(), kMaxLogLineBytes + 1);
  std::filesystem::remove(path);

  // 65537 bytes whose cut would fall inside a three-byte character.
  std::string message(kMaxLogLineBytes - kStampBytes - 2, 'b');
  message += "€";
  ASSERT_EQ(kStampBytes + message.size(), kMaxLogLineBytes + 1);
  sink(message);
  std::string cut = read(path);
  std::string marker = truncation_marker(kMaxLogLineBytes + 1) + "\n";
  ASSERT_TRUE(cut.ends_with(marker));
  // A cut at the limit would leave two of the euro sign's three bytes, so the line backs up to
  // just before it (limit − 2 bytes). The marker then reports the full limit + 1 length.
  EXPECT_EQ(cut.size() - marker.size(), kMaxLogLineBytes - 2);
}

TEST(RequestLog, RotatesToDotOneAtTheLimit) {
  ScratchDir dir;
  auto path = dir.path() / "log";
  dir.write_file("log", std::string(1000, 'o'));
  dir.write_file("log.1", "older");
  auto sink = RequestLog::create(path, 1050);
  // The line is 23 + 10 + 1 = 34 bytes, and 1034 ≤ 1050, so it is appended without rotating.
  sink(std::string(10, 'x'));  // 1000 + 34 fits
  EXPECT_EQ(read(path.string() + ".1"), "older");
  sink(std::string(30, 'y'));  // would pass 1050
  // The new line is 54 bytes, and 1034 + 54 > 1050, so the 1034-byte file replaces log.1 and the
  // line starts a fresh file.
  EXPECT_EQ(read(path.string() + ".1").size(), 1000u + kStampBytes + 11);
  EXPECT_EQ(read(path), read(path).substr(0, kStampBytes) + std::string(30, 'y') + "\n");
}

TEST(RequestLog, FilesFarOverTheLimitAreSetAsideUnderFreshNames) {
  ScratchDir dir;
  auto path = dir.path() / "log";
  constexpr std::uint64_t kLimit = 100;
  auto sink = RequestLog::create(path, kLimit);
  // A file this size is moved aside rather than rotated. Each repeat takes the next free name,
  // .legacy, .legacy.1, .legacy.2, and ".1" is never created.
  std::string oversized(kLimit + 1048576 + 1, 'z');
  for (std::string_view expected : {".legacy", ".legacy.1", ".legacy.2"}) {
    dir.write_file("log", oversized);
    sink("line");
    EXPECT_EQ(std::filesystem::file_size(path.string() + std::string(expected)), oversized.size()) << expected;
  }
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".1"));
}

TEST(RequestLog, EmptyFileTakesALongLineWithoutRotating) {
  ScratchDir dir;
  auto path = dir.path() / "log";
  dir.write_file("log", "");
  // The 124-byte line exceeds the limit of 10, yet an empty file takes it whole: the file ends at
  // 23 + 100 + 1 bytes.
  auto sink = RequestLog::create(path, 10);
  sink(std::string(100, 'x'));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".1"));
  EXPECT_EQ(std::filesystem::file_size(path), kStampBytes + 101);
}

TEST(RequestLog, UnwritablePlacesAreIgnored) {
  ScratchDir dir;
  auto sink = RequestLog::create(dir.path() / "missing" / "log", kRequestLogMaxBytes);
  sink("lost");  // returns, writes nothing
  // The sink does not create missing parent directories.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(RequestLog, ConcurrentWritersNeverInterleaveWithinALine) {
  ScratchDir dir;
  auto path = dir.path() / "log";
  auto sink = RequestLog::create(path, kRequestLogMaxBytes);
  std::vector<std::thread> writers;
  for (char c : std::string("abcd")) {
    // Each thread holds its own copy of the sink, and all copies write the same file.
    writers.emplace_back([sink, c] {
      for (int i = 0; i < 200; ++i) sink(std::string(500, c));
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream lines(read(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    std::string body = line.substr(kStampBytes);
    // A line holding bytes from two writers would break this check. Four writers × 200 lines must
    // give 800 lines.
    EXPECT_EQ(body, std::string(500, body[0]));
  }
  EXPECT_EQ(count, 800);
}

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(BodyPreview, ShortLongAndBinary) {
  EXPECT_EQ(body_preview(bytes("<ok/>")), "<ok/>");
  // Bytes 0xff are not valid UTF-8, so only their count is shown.
  EXPECT_EQ(body_preview(bytes(std::string(100, '\xff'))), "(binary 100 bytes)");
  std::string json(5000, 'j');
  // Text over 4096 bytes keeps its first 4096 and appends a marker naming the full length.
  EXPECT_EQ(body_preview(bytes(json)), std::string(4096, 'j') + truncation_marker(5000));
  // A character cut at 4096 bytes becomes a replacement character.
  std::string cut = std::string(4095, 'a') + "€" + std::string(10, 'b');
  // The euro sign starts at byte 4095, so the 4096-byte cut falls inside it.
  EXPECT_EQ(body_preview(bytes(cut)), std::string(4095, 'a') + "\xEF\xBF\xBD" + truncation_marker(cut.size()));
  EXPECT_EQ(truncation_marker(5000), "…（已截断，共 5000 bytes）");
}

TEST(HeaderSummary, SortsAndJoins) {
  EXPECT_EQ(header_summary({}), "");
  EXPECT_EQ(header_summary({{"x-b", "2"}, {"Host", "h"}, {"x-a", "1"}}), "Host: h; x-a: 1; x-b: 2");
}

TEST(HeadersForLog, ShortensTheAuthorizationValue) {
  std::string auth =
      "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20250301/us-east-1/s3/aws4_request, "
      "SignedHeaders=host;x-amz-date, Signature=0123456789abcdef";
  auto shown = headers_for_log({{"Host", "h"}, {"authorization", auth}, {"AUTHORIZATION", "short"}});
  EXPECT_EQ(shown[0].second, "h");
  // The authorization value is matched in any letter case and cut to 48 characters plus an
  // ellipsis, which drops the signature. A short value such as "short" still gets the ellipsis,
  // while other headers pass unchanged.
  EXPECT_EQ(shown[1].second, auth.substr(0, 48) + "…");
  EXPECT_EQ(shown[2].second, "short…");
  EXPECT_EQ(shown[1].second.find("Signature"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
