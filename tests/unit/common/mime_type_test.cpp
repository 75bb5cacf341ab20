/*
 * Checks the functions that map object keys and local paths to content types, decide whether
 * content counts as text, sort files into fixed kinds by extension, and name preview cache copies.
 * Each test runs a table of inputs through one function and streams the input into the failure
 * message, so a failing row can be told apart from the rest. The cache-name tests pin the name as
 * a 64-character SHA-256 hex digest of the key and its version text, optionally followed by a
 * lower-cased extension, and require the name to change only when the key or the object's version
 * changes.
 */
#include "core/common/mime_type_detector.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ostrel {
namespace {

// Only the last extension counts ("archive.tar.gz" is gzip), and its case is folded before lookup.
// Keys without a usable extension fall back to application/octet-stream: no dot, a leading dot
// only, a trailing dot, a folder key ending in '/', or an extension missing from the table such as
// "ts".
TEST(ContentType, ByExtension) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"photo.JPG", "image/jpeg"},
      {"archive.tar.gz", "application/x-gzip"},
      {"README", "application/octet-stream"},
      {".env", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"docs/", "application/octet-stream"},
      {"script.ts", "application/octet-stream"},
      {"a/3g2.3g2", "video/3gpp2"},
      {"z.zip", "application/zip"},
      {"bz.bz", "application/x-bzip2"},
      {"x.bz2", "application/x-bzip2"},
      {"note.MD", "text/markdown"},
      {"a.heic", "image/heic"},
      {"b.m3u8", "audio/mpegurl"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for_key(c.key), c.type) << c.key;
  // The bare table lookup takes the extension exactly as given: "JPG" is unknown here although
  // "photo.JPG" maps to image/jpeg, so case folding belongs to the key function. Empty and partial
  // extensions give no type at all rather than the octet-stream default.
  EXPECT_EQ(mime_type_for_extension("JPG"), std::nullopt);
  EXPECT_EQ(mime_type_for_extension(""), std::nullopt);
  EXPECT_EQ(mime_type_for_extension("jp"), std::nullopt);
}

// Both '/' and '\' end a folder in an upload path, as the Windows-style "data.JSON" row shows.
// "/x/.." and "/" have no file name with an extension and get the default type, and odd bytes
// earlier in the file name do not stop the ".png" lookup.
TEST(ContentType, OfUploadPaths) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/home/u/app.js", "text/javascript"}, {"C:\\Users\\u\\data.JSON", "application/json"},
      {"/tmp/icon.svg", "image/svg+xml"},    {"pic.webp", "image/webp"},
      {"/x/notes.md", "text/markdown"},      {"/x/t.csv", "text/csv"},
      {"/x/..", "application/octet-stream"}, {"/", "application/octet-stream"},
      {"/x/\xFF.png", "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_content_type(c.path), c.type) << c.path;
}

// A reported type, when present, decides on its own and is matched without regard to case.
// Parameters are cut at ';' only when no space precedes it, so "application/json ; charset" is not
// text. "text/" counts while a bare "text" does not, and "jsonx" is not json. An empty reported
// type is still a reported type: "data.json" with "" is false, while nullopt falls back to the
// key's extension.
TEST(IsTextContent, ByReportedTypeOrExtension) {
  struct Case {
    const char* key;
    std::optional<std::string> type;
    bool text;
  } cases[] = {
      {"x", "Text/Plain; charset=UTF-8", true},
      {"x", "application/json;charset=utf-8", true},
      {"x", "application/json ; charset=utf-8", false},
      {"x", "image/svg+xml", false},
      {"x", "text/", true},
      {"x", "text", false},
      {"x", "application/x-www-form-urlencoded", true},
      {"x", "application/jsonx", false},
      {"data.json", std::nullopt, true},
      {"data.json", "", false},
      {"photo.png", std::nullopt, false},
      {"notes.txt", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // value_or prints a placeholder in the message when no type was reported.
    EXPECT_EQ(is_text_content(c.key, c.type), c.text) << c.key << " " << c.type.value_or("(none)");
  }
}

// The sets hold exact extensions compared without case: "TIFF" is an image but "tif" is not, and
// svg is not counted as an image.
TEST(FileKinds, FixedExtensionSets) {
  EXPECT_TRUE(is_markup_document("a/README.Md"));
  EXPECT_FALSE(is_markup_document("a.txt"));
  EXPECT_TRUE(is_image_file("a.TIFF"));
  EXPECT_FALSE(is_image_file("a.tif"));
  EXPECT_FALSE(is_image_file("a.svg"));
  EXPECT_TRUE(is_media_file("a.flac"));
  EXPECT_FALSE(is_media_file("a.ogg"));
  EXPECT_TRUE(is_previewable_file("main.rs"));
  EXPECT_TRUE(is_previewable_file("x.SWIFT"));
  EXPECT_FALSE(is_previewable_file("x.toml"));
  EXPECT_FALSE(is_previewable_file("x.avif"));
}

// The lambda only forwards its arguments; it lets each row name the four version inputs in one
// short call.
TEST(PreviewCacheFileName, ChangesWithTheObjectVersion) {
  using namespace std::chrono;
  auto name = [](std::string key, std::int64_t size, std::optional<DateTime> mtime, std::optional<std::string> etag) {
    return preview_cache_file_name(key, size, mtime, etag);
  };
  // Weak and quoted forms of the same ETag name the same copy.
  EXPECT_EQ(name("a.png", 1, std::nullopt, "W/\"abc\""), name("a.png", 1, std::nullopt, "\"abc\""));
  // Once an ETag is given, the size no longer enters the name and blanks around the tag are
  // trimmed: size 1 with " abc " and size 2 with "abc" name the same copy.
  EXPECT_EQ(name("a.png", 1, std::nullopt, " abc "), name("a.png", 2, std::nullopt, "abc"));
  EXPECT_NE(name("a.png", 1, std::nullopt, "abc"), name("a.png", 1, std::nullopt, "abd"));
  EXPECT_NE(name("a.png", 1, std::nullopt, "abc"), name("b.png", 1, std::nullopt, "abc"));

  // t lies 500 ms into a second, so t + 400ms stays in that second while t + 1s moves to the next.
  DateTime t = sys_days{2024y / 1 / 1} + 500ms;
  // Without an ETag, the size and the modification time form the version. Sizes 1 and 2 differ,
  // and so do t and t + 1s, but t and t + 400ms (500 ms and 900 ms into one second) give one name,
  // so the part below a second is not used.
  EXPECT_NE(name("a.png", 1, t, std::nullopt), name("a.png", 2, t, std::nullopt));
  EXPECT_NE(name("a.png", 1, t, std::nullopt), name("a.png", 1, t + 1s, std::nullopt));
  EXPECT_EQ(name("a.png", 1, t, std::nullopt), name("a.png", 1, t + 400ms, std::nullopt));
  // A known time and an unknown one must not share a copy.
  EXPECT_NE(name("a.png", 1, t, std::nullopt), name("a.png", 1, std::nullopt, std::nullopt));
}

// Per the hashed texts above, the key comes first with a newline after it, then either "meta:"
// with the size and the time, or "-" when there is no time, or "etag:" with the bare tag. The weak
// prefix and the quotes are stripped, and size 7 does not appear. Key "k" has no extension, so
// each expected name is only the digest.
TEST(PreviewCacheFileName, HashesTheVersionText) {
  // SHA-256 of "k\nmeta:0:-" and of "k\netag:abc", computed with another SHA-256 tool.
  EXPECT_EQ(preview_cache_file_name("k", 0, std::nullopt, std::nullopt),
            "a0093fe6ee72e874952219169e3f5179153b776d81fd04e9c112e30e7af3ec49");
  EXPECT_EQ(preview_cache_file_name("k", 7, std::nullopt, "W/\"abc\""),
            "7df363deb80e0d2559a759175418d8c3f6543d7d88a70f199c20a3c68ad1312a");
}

// substr(64) removes the digest and leaves only the extension suffix. An extension is kept,
// lower-cased, when it is at most 16 ASCII letters or digits: the 16-letter one stays and the
// 17-letter one is dropped. A hyphen, an underscore or bytes outside ASCII drop it as well. For
// "a.tar-gz" the candidate is "tar-gz", taken after the last dot.
TEST(PreviewCacheFileName, KeepsOnlySimpleExtensions) {
  auto suffix = [](std::string key) {
    std::string n = preview_cache_file_name(key, 0, std::nullopt, std::nullopt);
    return n.substr(64);
  };
  EXPECT_EQ(suffix("a.JPEG"), ".jpeg");
  EXPECT_EQ(suffix("a.mp4"), ".mp4");
  EXPECT_EQ(suffix("a.abcdefghijklmnop"), ".abcdefghijklmnop");
  EXPECT_EQ(suffix("a.abcdefghijklmnopq"), "");
  EXPECT_EQ(suffix("a.tar-gz"), "");
  EXPECT_EQ(suffix("a.x_y"), "");
  EXPECT_EQ(suffix("a.\xC3\xA9"), "");
  EXPECT_EQ(suffix("README"), "");
}

}  // namespace
}  // namespace ostrel
