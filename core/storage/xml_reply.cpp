/*
 * Parses XML reply bodies from the storage service into page and summary structs, and turns failed
 * replies into StorageError values. Each parser first rejects invalid UTF-8, then loads the body
 * with pugixml and walks the tree with EventWalker. The walker turns nodes into start and end
 * events that carry the local name, the depth and the trimmed text, and feeds them to a handler
 * struct for that reply. Each handler keeps flags for the entry it is in and collects results into
 * its own fields, which the parser returns only after a successful load. Alongside these sit a
 * string-search tag extractor, an integer reader, a UTF-8 checker, saturating sums and a text
 * escaper.
 */
#include "core/storage/xml_reply.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>

#include "core/common/text.h"

namespace ostrel {

namespace {

// Reinterprets the bytes in place, so the view is only valid while the body's storage is.
std::string_view as_text(std::span<const std::uint8_t> body) {
  return std::string_view(reinterpret_cast<const char*>(body.data()), body.size());
}

// The name after its namespace prefix, found in one pass.
std::string_view local_name(const char* name) {
  // start moves past every colon, so "a:b:Key" gives "Key" and a name without a colon is returned
  // whole.
  const char* start = name;
  const char* p = name;
  for (; *p != '\0'; ++p) {
    if (*p == ':') start = p + 1;
  }
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

// UTF-8 continuation bytes have the bit form 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Parses the body into a document. pugixml expands only XML's predefined
// entities and character references; a DTD is skipped, never stored or
// followed, so declared entities stay literal text and nothing is loaded.
StorageResult<void> load_document(pugi::xml_document& doc, std::span<const std::uint8_t> body) {
  std::string_view text = as_text(body);
  // The UTF-8 check runs before pugixml sees the text, so its message names the byte index of the
  // bad sequence.
  if (auto bad = utf8_error_text(text)) return fail(StorageError::xml(*bad));
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (parsed) return {};
  // A negative offset becomes 0, and a large one is clamped to the text size, so the line scan
  // below stays in range.
  std::size_t offset = parsed.offset < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(parsed.offset), text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fail(StorageError::xml(std::string(parsed.description()) + " at line " + std::to_string(line) +
                                ", column " + std::to_string(offset - line_start + 1)));
}

// The text runs of one element. Most elements hold a single run, which is
// used in place; only several runs are joined into a copy.
class TextBuffer {
 public:
  void clear() {
    single_ = {};
    joined_.clear();
    several_ = false;
  }
  void append(std::string_view run) {
    // The first non-empty run is kept as a view into the pugixml document, so a TextBuffer must
    // not outlive that document. Empty runs before it don't switch to joined mode.
    if (!several_ && single_.empty()) {
      single_ = run;
      return;
    }
    // Only when a second run arrives is the first one copied: runs "a" then "b" leave joined_
    // holding "ab".
    if (!several_) {
      joined_.assign(single_);
      several_ = true;
    }
    joined_.append(run);
  }
  std::string_view trimmed() const { return trim_whitespace(several_ ? std::string_view(joined_) : single_); }

 private:
  std::string_view single_;
  std::string joined_;
  bool several_ = false;
};

// Walks the document in order as start / text / end events. The text handed
// to `end` is what stood between the element's last child (or its start tag)
// and its end tag, trimmed. pugixml's own traversal visits the nodes without
// recursion, so deep nesting cannot exhaust the stack; end events follow from
// the depth of the next node visited.
template <class Handler>
class EventWalker : public pugi::xml_tree_walker {
 public:
  explicit EventWalker(Handler& handler) : handler_(handler) {}

  // pugixml gives depth 0 to a child of the document node, so level counts the root element as 1.
  // Any node, element or text, first closes the open elements at its own level or deeper, and that
  // is how a node after a finished child ends that child. Text is appended after this step, so it
  // lands in the parent's buffer.
  bool for_each(pugi::xml_node& node) override {
    int level = depth() + 1;  // the root element is at level 1
    close_to(level);
    pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) {
      std::string_view name = local_name(node.name());
      open_.push_back(name);
      // Clearing here drops any text the parent held before this child, which leaves the parent
      // only the text that follows its last child.
      buffer_.clear();
      handler_.start(name, level);
    } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      buffer_.append(node.value());
    }
    return true;
  }
  bool end(pugi::xml_node&) override {
    // Traversal fires no event after the last node, so the elements still open, the root included,
    // are closed here.
    close_to(1);
    return true;
  }

 private:
  // Ends every open element at `level` or deeper, innermost first.
  void close_to(int level) {
    // With open_ = [A, B, C], a node at level 2 ends C at depth 3 and then B at depth 2, leaving A
    // open.
    while (static_cast<int>(open_.size()) >= level) {
      handler_.end(open_.back(), buffer_.trimmed(), static_cast<int>(open_.size()));
      buffer_.clear();
      open_.pop_back();
    }
  }

  Handler& handler_;
  TextBuffer buffer_;
  // These are views into the element names held by the pugixml document.
  std::vector<std::string_view> open_;
};

template <class Handler>
void walk(pugi::xml_document& doc, Handler& handler) {
  EventWalker<Handler> walker(handler);
  // The handler gets every event during this call, in document order.
  doc.traverse(walker);
}

template <class Handler>
StorageResult<void> read_reply(std::span<const std::uint8_t> body, Handler& handler) {
  // The document is local to this function, so each view passed to a handler dies on return, and
  // every handler copies what it keeps into a std::string.
  pugi::xml_document doc;
  auto loaded = load_document(doc, body);
  if (!loaded) return loaded;
  walk(doc, handler);
  return {};
}

// Any text that ascii_iequals does not match to "true" reads as false, including "1" and an empty
// text.
bool parse_flag(std::string_view text) { return ascii_iequals(text, "true"); }

// Every leading and trailing quote is removed but inner ones stay: "\"\"ab\"c\"" becomes ab"c.
std::string strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

// An empty marker means the same as no marker.
std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// A Contents entry is kept only if it had a Key. CommonPrefixes entries and page-level fields are
// tracked by separate flags.
struct ListObjectsHandler {
  ObjectListPage page;
  bool in_entry = false;
  bool in_prefixes = false;
  std::optional<std::string> key;
  ObjectEntry entry;
  std::optional<std::string> prefix;

  void start(std::string_view name, int) {
    if (name == "Contents") {
      in_entry = true;
      key.reset();
      entry = ObjectEntry{};
    } else if (name == "CommonPrefixes") {
      in_prefixes = true;
      prefix.reset();
    }
  }
  // Key, Size and the other entry fields are read only inside Contents, and Prefix only inside
  // CommonPrefixes. IsTruncated and the token are read only outside both, so a page-level Prefix
  // element is ignored.
  void end(std::string_view name, std::string_view text, int) {
    if (in_entry) {
      if (name == "Key") {
        key = std::string(text);
      } else if (name == "Size") {
        // Size text that parse_xml_integer can't read gives 0.
        entry.size = parse_xml_integer(text);
      } else if (name == "ETag") {
        entry.etag = strip_quotes(text);
      } else if (name == "LastModified") {
        entry.last_modified = parse_rfc3339(text);
      } else if (name == "StorageClass") {
        entry.storage_class = std::string(text);
      } else if (name == "Contents") {
        // An empty Key element still counts as present, so an entry with an empty key is kept.
        if (key) {
          entry.key = std::move(*key);
          page.objects.push_back(std::move(entry));
        }
        in_entry = false;
      }
    }
    if (in_prefixes) {
      if (name == "Prefix") {
        prefix = std::string(text);
      } else if (name == "CommonPrefixes") {
        if (prefix) page.common_prefixes.push_back(std::move(*prefix));
        in_prefixes = false;
      }
      return;
    }
    if (in_entry) return;
    if (name == "IsTruncated") {
      page.is_truncated = parse_flag(text);
    } else if (name == "NextContinuationToken") {
      page.next_continuation_token = std::string(text);
    }
  }
};

// Sums of server-supplied figures: added exactly in 128 bits and held to
// int64 once at the end, so the result is the true sum saturated, whatever
// the order of the figures. 2^64 figures of at most 2^63 each still fit.
__extension__ typedef __int128 WideSum;

// Two sizes of INT64_MAX add up to 2^64-2 in 128 bits, which saturates to INT64_MAX.
std::int64_t saturate(WideSum sum) {
  if (sum > INT64_MAX) return INT64_MAX;
  if (sum < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(sum);
}

// The name alone matches too, so "Bytes" counts as well as "StandardBytes".
bool ends_with_usage(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

struct BucketListHandler {
  std::vector<BucketSummary> buckets;
  bool in_bucket = false;
  BucketSummary current;
  WideSum bytes = 0;
  WideSum files = 0;

  void start(std::string_view name, int) {
    if (name == "Bucket") {
      in_bucket = true;
      current = BucketSummary{};
      bytes = 0;
      files = 0;
    }
  }
  // Name is matched before the suffix tests, so it is never summed. Inside a Bucket, every element
  // whose name ends in Bytes or Files is added: StandardBytes 10 and ColdBytes 5 give 15. A Bucket
  // is pushed even when no Name was seen.
  void end(std::string_view name, std::string_view text, int) {
    if (!in_bucket) return;
    if (name == "Name") {
      current.name = std::string(text);
    } else if (name == "Bucket") {
      current.bytes = saturate(bytes);
      current.files = saturate(files);
      buckets.push_back(std::move(current));
      in_bucket = false;
    } else if (ends_with_usage(name, "Bytes")) {
      bytes += parse_xml_integer(text);
    } else if (ends_with_usage(name, "Files")) {
      files += parse_xml_integer(text);
    }
  }
};

struct MultipartUploadsHandler {
  MultipartUploadPage page;
  bool in_upload = false;
  std::optional<std::string> key;
  std::optional<std::string> upload_id;
  MultipartUploadInfo current;

  void start(std::string_view name, int) {
    if (name == "Upload") {
      in_upload = true;
      key.reset();
      upload_id.reset();
      current = MultipartUploadInfo{};
    }
  }
  // Each end inside an Upload returns early, so the page fields come only from elements outside
  // uploads.
  void end(std::string_view name, std::string_view text, int) {
    if (in_upload) {
      if (name == "Key") {
        key = std::string(text);
      } else if (name == "UploadId") {
        upload_id = std::string(text);
      } else if (name == "Initiated") {
        current.initiated = parse_rfc3339(text);
      } else if (name == "StorageClass") {
        current.storage_class = std::string(text);
      } else if (name == "Upload") {
        // An upload missing either its Key or its UploadId is dropped.
        if (key && upload_id) {
          current.key = std::move(*key);
          current.upload_id = std::move(*upload_id);
          page.uploads.push_back(std::move(current));
        }
        in_upload = false;
      }
      return;
    }
    if (name == "IsTruncated") {
      page.is_truncated = parse_flag(text);
    } else if (name == "NextKeyMarker") {
      page.next_key_marker = non_empty(text);
    } else if (name == "NextUploadIdMarker") {
      page.next_upload_id_marker = non_empty(text);
    }
  }
};

struct DeleteErrorsHandler {
  std::vector<DeleteError> errors;
  bool root_is_result = false;
  bool in_error = false;
  DeleteError current;

  void start(std::string_view name, int depth) {
    // Only the root element has depth 1, so this records whether the root is DeleteResult,
    // whatever else the document holds.
    if (depth == 1) root_is_result = name == "DeleteResult";
    if (name == "Error") {
      in_error = true;
      current = DeleteError{};
    }
  }
  // Key, Code and Message count at any depth within an Error, and an Error is pushed even when
  // none of them appeared.
  void end(std::string_view name, std::string_view text, int) {
    if (!in_error) return;
    if (name == "Key") {
      current.key = std::string(text);
    } else if (name == "Code") {
      current.code = std::string(text);
    } else if (name == "Message") {
      current.message = std::string(text);
    } else if (name == "Error") {
      errors.push_back(std::move(current));
      in_error = false;
    }
  }
};

struct ErrorDocumentHandler {
  bool root_is_error = false;
  ErrorDocument doc;

  void start(std::string_view name, int depth) {
    if (depth == 1) root_is_error = name == "Error";
  }
  // Only direct children of a root Error are read, so a nested Code or Message is ignored.
  void end(std::string_view name, std::string_view text, int depth) {
    if (!root_is_error || depth != 2) return;
    if (name == "Code") doc.code = std::string(text);
    if (name == "Message") doc.message = std::string(text);
  }
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // pos skips past the inserted text, so a replacement that contains from, such as "&" inside
    // "&amp;", is never scanned again.
    pos += to.size();
  }
}

}  // namespace

StorageResult<ObjectListPage> parse_list_objects_v2(std::span<const std::uint8_t> body) {
  ListObjectsHandler handler;
  auto ok = read_reply(body, handler);
  if (!ok) return ok.failure();
  return std::move(handler.page);
}

StorageResult<std::vector<BucketSummary>> parse_bucket_list(std::span<const std::uint8_t> body) {
  BucketListHandler handler;
  auto ok = read_reply(body, handler);
  if (!ok) return ok.failure();
  return std::move(handler.buckets);
}

StorageResult<MultipartUploadPage> parse_multipart_uploads(std::span<const std::uint8_t> body) {
  MultipartUploadsHandler handler;
  auto ok = read_reply(body, handler);
  if (!ok) return ok.failure();
  return std::move(handler.page);
}

StorageResult<std::vector<DeleteError>> parse_delete_errors(std::span<const std::uint8_t> body) {
  DeleteErrorsHandler handler;
  auto ok = read_reply(body, handler);
  if (!ok) return ok.failure();
  // Any other document (a proxy's page, an error) says nothing about the keys.
  if (!handler.root_is_result) return fail(StorageError::unexpected_response());
  return std::move(handler.errors);
}

// An empty body gives none without being parsed, and so do a load failure and a root other than
// Error.
std::optional<ErrorDocument> error_document(std::span<const std::uint8_t> body) {
  if (body.empty()) return std::nullopt;
  ErrorDocumentHandler handler;
  if (!read_reply(body, handler) || !handler.root_is_error) return std::nullopt;
  return handler.doc;
}

StorageError reply_failure(std::uint16_t status, std::span<const std::uint8_t> body) {
  // "…" is added when collapse_excerpt returns more text with one extra character allowed, which
  // means the text was cut at limit.
  auto cut = [](std::string_view text, std::size_t limit) {
    std::string out = collapse_excerpt(text, limit);
    if (collapse_excerpt(text, limit + 1).size() > out.size()) out += "…";
    return out;
  };
  if (auto doc = error_document(body))
    return StorageError::s3_error(status, cut(doc->code, kErrorCodeChars), cut(doc->message, kErrorTextChars));
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // A body cut at a read limit may end inside a character; only that
  // unfinished tail is dropped before the text is judged.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    // If the body ends E2 82, back=1 finds the continuation byte 82 and back=2 finds lead E2 with
    // width 3 > 2, so both bytes go. A complete final sequence or an ASCII last byte has width <=
    // back and is kept.
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t width = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (width > back) text.remove_suffix(back);
    break;
  }
  // Text that is still invalid is reported only by its full byte count, not by its content.
  if (!is_valid_utf8(text))
    return StorageError::request_failed(status, "(binary " + std::to_string(body.size()) + " bytes)");
  return StorageError::request_failed(status, cut(text, kErrorTextChars));
}

// A plain string search: only an exact "<name>" tag with no attributes or prefix matches, and it
// is paired with the next matching close tag. Text that is empty or only whitespace gives none.
std::optional<std::string> xml_tag_text(std::optional<std::string_view> body, std::string_view name) {
  if (!body) return std::nullopt;
  std::string open = "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">";
  auto start = body->find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  auto stop = body->find(close, start);
  if (stop == std::string_view::npos) return std::nullopt;
  std::string text(trim_whitespace(body->substr(start, stop - start)));
  if (text.empty()) return std::nullopt;
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&#39;", "'");
  replace_all(text, "&apos;", "'");
  // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" rather than "<".
  replace_all(text, "&amp;", "&");
  return text;
}

std::optional<std::string> xml_error_code(std::optional<std::string_view> body) { return xml_tag_text(body, "Code"); }

std::optional<std::string> xml_error_message(std::optional<std::string_view> body) {
  return xml_tag_text(body, "Message");
}

// Returns the entry count and the byte total, which saturates instead of wrapping.
std::pair<std::size_t, std::int64_t> object_entries_total(const std::vector<ObjectEntry>& entries) {
  WideSum sum = 0;
  for (const auto& e : entries) sum += e.size;
  return {entries.size(), saturate(sum)};
}

// Accepts one optional sign and then digits only. Empty, non-digit or overflowing text gives 0.
std::int64_t parse_xml_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulated as a negative number, so INT64_MIN is readable too.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Each step computes value*10 - digit, so "-9223372036854775808" reaches INT64_MIN exactly.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) return 0;
  }
  if (negative) return value;
  // An unsigned "9223372036854775808" also reaches INT64_MIN here, and since its negation won't
  // fit, it gives 0.
  if (value == INT64_MIN) return 0;
  return -value;
}

// Returns none for valid UTF-8, otherwise a message that gives the start index of the first bad or
// unfinished sequence.
std::optional<std::string> utf8_error_text(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto invalid = [](std::size_t len, std::size_t at) {
    return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(at);
  };
  auto incomplete = [](std::size_t at) { return "incomplete utf-8 byte sequence from index " + std::to_string(at); };
  std::size_t i = 0, n = s.size();
  while (i < n) {
    // Replies are mostly ASCII: skip eight such bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      // memcpy reads the eight bytes without needing alignment. The mask tests the high bit of
      // each byte, and a word with none set is all ASCII.
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char b = byte(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Stray continuation bytes and the leads C0, C1 and F5 to FF get width 0 and are rejected.
    std::size_t width = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (width == 0) return invalid(1, i);
    if (i + 1 >= n) return incomplete(i);
    // The range for the second byte narrows for some leads: E0 needs A0..BF and F0 needs 90..BF,
    // which rules out overlong forms. ED needs 80..9F, which rules out surrogates, and F4 needs
    // 80..8F, which keeps code points at or below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return invalid(1, i);
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete(i);
      // k counts the bytes accepted before the bad one, so E1 80 41 reports a sequence of 2 bytes.
      if (!is_continuation(byte(i + k))) return invalid(k, i);
    }
    i += width;
  }
  return std::nullopt;
}

// Only &, < and > are escaped, and quotes pass through unchanged.
std::string xml_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ostrel
