// The inspector's detail rows and its choice of preview element.

#include "app/views/inspector/inspector_model.h"

#include <gtest/gtest.h>

#include "app/l10n/time_text.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel {
namespace {

using testing::LanguageGuard;

// Keeps the rows' order, so one comparison of whole lists checks both which rows appear and the
// order they come in.
std::vector<std::string> labels(const std::vector<DetailRowSpec>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

// Returns the value of the first row with this label, or nullopt when there is none, so a case can
// expect "no ETag row" by comparing with nullopt.
std::optional<std::string> value_of(const std::vector<DetailRowSpec>& rows, const std::string& label) {
  for (const auto& row : rows)
    if (row.label == label) return row.value;
  return std::nullopt;
}

// Every case shares one 2048-byte entry. The cases differ in whether the listing carries an ETag,
// a storage class and a date, and in whether a head is given and what it holds.
TEST(InspectorDetailRows, ObjectRowsFromTheListingAndTheHead) {
  LanguageGuard english(Language::English);
  ObjectEntry listed;
  listed.key = "photos/cat.png";
  listed.size = 2048;

  ObjectEntry full = listed;
  full.etag = "listed-etag";
  full.storage_class = "GLACIER";
  // Any date at all will do here; it only has to be set so that the Modified row appears.
  full.last_modified = DateTime{} + std::chrono::hours(24 * 19000);

  ObjectHead typed;
  typed.entry = listed;
  typed.content_type = "image/webp";
  typed.etag = "head-etag";
  // The keys differ only in case, so the expected order shows byte order: "B" (0x42) sorts before
  // "a" and "b" (0x61, 0x62).
  typed.metadata = {{"b", "2"}, {"B", "1"}, {"a", "x"}};

  ObjectHead bare;  // loaded, but with no type, ETag or metadata
  bare.entry = listed;

  struct Case {
    const char* name;
    ObjectEntry object;
    std::optional<ObjectHead> head;
    std::vector<std::string> labels;
    std::string content_type;
    std::string storage_class;
    std::optional<std::string> etag;
  };
  // These five rows come first in every case. with() appends the extra rows after them, so
  // Modified and ETag follow Storage Class, and metadata comes last.
  const std::vector<std::string> base = {"Name", "Kind", "Content-Type", "Size", "Storage Class"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> out = base;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  // From these expectations: a head's content type wins, and without one the type comes from the
  // .png key. The class falls back to STANDARD. An ETag row appears only when the head or the
  // listing has one, and the head's ETag wins.
  const std::vector<Case> cases = {
      {"listing only, no ETag or class", listed, std::nullopt, base, "image/png", "STANDARD", std::nullopt},
      {"head without ETag: none either", listed, bare, base, "image/png", "STANDARD", std::nullopt},
      {"listing ETag, class and date", full, std::nullopt, with({"Modified", "ETag"}), "image/png", "GLACIER",
       "listed-etag"},
      {"head without ETag keeps the listing's", full, bare, with({"Modified", "ETag"}), "image/png", "GLACIER",
       "listed-etag"},
      // Metadata in byte order: upper case first.
      {"head type, ETag and metadata", listed, typed, with({"ETag", "B", "a", "b"}), "image/webp", "STANDARD",
       "head-etag"},
      {"head ETag over the listing's", full, typed, with({"Modified", "ETag", "B", "a", "b"}), "image/webp",
       "GLACIER", "head-etag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = object_detail_rows(c.object, c.head);
    EXPECT_EQ(labels(rows), c.labels);
    EXPECT_EQ(value_of(rows, "Name"), c.object.key);
    EXPECT_EQ(value_of(rows, "Kind"), "Object");
    EXPECT_EQ(value_of(rows, "Content-Type"), c.content_type);
    // 2048 bytes shows as "2 KB" in English.
    EXPECT_EQ(value_of(rows, "Size"), "2 KB");
    EXPECT_EQ(value_of(rows, "Storage Class"), c.storage_class);
    EXPECT_EQ(value_of(rows, "ETag"), c.etag);
    // The Modified row is checked only for the cases whose entry has a date, against
    // format_date_time of that date.
    if (c.object.last_modified) {
      EXPECT_EQ(value_of(rows, "Modified"), format_date_time(*c.object.last_modified));
    }
    // Only the name has a copy button, and it copies the whole key.
    for (const auto& row : rows) EXPECT_EQ(row.copy.has_value(), row.label == "Name") << row.label;
    // Name is first in base, so front() is the Name row. Its copy text is the whole key, not just
    // its value.
    EXPECT_EQ(rows.front().copy, c.object.key);
  }
  // "B" and "a"/"b" keep their own values, so keys that differ only in case are not merged.
  const auto metadata = object_detail_rows(listed, typed);
  EXPECT_EQ(value_of(metadata, "B"), "1");
  EXPECT_EQ(value_of(metadata, "a"), "x");
}

// A folder has just two rows: Name, which copies the prefix with its trailing slash, and Kind,
// which has no copy button.
TEST(InspectorDetailRows, FolderRows) {
  LanguageGuard english(Language::English);
  const auto rows = folder_detail_rows("photos/2024/");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (DetailRowSpec{"Name", "photos/2024/", "photos/2024/"}));
  EXPECT_EQ(rows[1], (DetailRowSpec{"Kind", "Folder", std::nullopt}));
}

TEST(InspectorPreviewElement, ChosenByStateKeyAndType) {
  LanguageGuard english(Language::English);
  using Kind = PreviewElement::Kind;
  auto entry = [](std::string key) {
    ObjectEntry e;
    e.key = std::move(key);
    return e;
  };
  auto head_typed = [](std::string key, std::string type) {
    ObjectHead h;
    h.entry.key = std::move(key);
    h.content_type = std::move(type);
    return h;
  };
  // The Loaded state names the key that was fetched and the local file, so a case can load one key
  // while another is inspected.
  auto loaded = [](std::string key, std::string path) {
    return PreviewState{PreviewState::Loaded{std::move(key), std::move(path)}};
  };
  struct Case {
    const char* name;
    PreviewState state;
    ObjectEntry object;
    std::optional<ObjectHead> head;
    Kind kind;
    std::string message;
    bool tall;
  };
  // This is the fallback text for None, for Loading, and for any state that belongs to a key other
  // than the inspected one.
  const std::string loading = "Loading preview";
  // The cases cover several rules. A large download for this key gives a Ring with no text.
  // Markdown and HTML are tall, and the extension is matched regardless of case ("a.HTML"). A head
  // type is matched after trimming and lower-casing, and its parameters after ';' are ignored. An
  // .avif key whose loaded file is a .jpg still gives an Image.
  const std::vector<Case> cases = {
      {"none", PreviewState{PreviewState::None{}}, entry("a.txt"), std::nullopt, Kind::Message, loading, false},
      {"loading", PreviewState{PreviewState::Loading{"a.txt"}}, entry("a.txt"), std::nullopt, Kind::Message, loading,
       false},
      {"large download", PreviewState{PreviewState::LoadingLarge{"a.txt"}}, entry("a.txt"), std::nullopt, Kind::Ring,
       "", false},
      {"large download of another key", PreviewState{PreviewState::LoadingLarge{"b.txt"}}, entry("a.txt"),
       std::nullopt, Kind::Message, loading, false},
      {"loaded for another key", loaded("b.png", "/t/b.png"), entry("a.png"), std::nullopt, Kind::Message, loading,
       false},
      {"plain text", loaded("a.txt", "/t/a.txt"), entry("a.txt"), std::nullopt, Kind::Text, "", false},
      {"markdown", loaded("a.md", "/t/a.md"), entry("a.md"), std::nullopt, Kind::Text, "", true},
      {"html", loaded("a.HTML", "/t/a.html"), entry("a.HTML"), std::nullopt, Kind::Text, "", true},
      {"image by extension", loaded("a.png", "/t/a.png"), entry("a.png"), std::nullopt, Kind::Image, "", false},
      {"image by the head's type", loaded("blob", "/t/blob"), entry("blob"), head_typed("blob", " Image/JPEG; q=1"),
       Kind::Image, "", false},
      {"the rendition file", loaded("a.avif", "/t/a_w1000.jpg"), entry("a.avif"), std::nullopt, Kind::Image, "",
       false},
      {"text type over an image-less key", loaded("data", "/t/data"), entry("data"),
       head_typed("data", "text/plain; charset=utf-8"), Kind::Text, "", false},
      {"failed", PreviewState{PreviewState::Failed{"boom"}}, entry("a.txt"), std::nullopt, Kind::Message, "boom",
       false},
      {"unsupported", PreviewState{PreviewState::Unsupported{"no"}}, entry("a.zip"), std::nullopt, Kind::Message, "no",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreviewElement element = preview_element(c.state, c.object, c.head, 0.5);
    EXPECT_EQ(element.kind, c.kind);
    EXPECT_EQ(element.message, c.message);
    EXPECT_EQ(element.tall, c.tall);
    // A path is expected only from Loaded states that give a text or image element. Message
    // elements are not checked for one.
    if (const auto* l = std::get_if<PreviewState::Loaded>(&c.state.value); l && c.kind != Kind::Message) {
      EXPECT_EQ(element.path, l->path);
    }
  }
  // The result is trimmed, lower-cased and cut at ';': "  Text/HTML ;charset=x" becomes
  // "text/html", even though the key's extension says nothing.
  EXPECT_EQ(preview_content_type(entry("x.bin"), head_typed("x.bin", "  Text/HTML ;charset=x")), "text/html");
}

}  // namespace
}  // namespace ostrel
