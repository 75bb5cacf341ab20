/*
 * Parses JSON text through nlohmann's SAX interface into a JsonNode tree that keeps every member
 * in file order and stamps each value and key with the byte offset where reading it stopped, then
 * offers typed readers over that tree. parse_json runs sax_parse over a CountingIterator whose
 * increments write the lexer's position into a counter that TreeBuilder also reads, so each SAX
 * event can record its end offset. TreeBuilder keeps a stack of pointers to the containers still
 * open, and each new value goes into the root, a new array element, or the value of the member the
 * last key event added. The readers report faults as JsonReadError byte offsets, which
 * locate_json_error turns into a line and column.
 */
#include "core/config/json_reader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace ostrel {

namespace {

// A byte iterator that tells how far nlohmann's lexer has read, so every
// value can remember where reading it stopped.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `base` is the start of the text, so the counter holds an offset from the start rather than a
  // pointer.
  CountingIterator(const char* base, const char* at, std::size_t* counter)
      : base_(base), at_(at), counter_(counter) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    // Only the begin iterator carries a counter; the end iterator is built with nullptr and never
    // increments it.
    if (counter_ != nullptr) *counter_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Equality looks only at the position, so the counting iterator meets the counterless end
  // iterator once all bytes are read.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* base_;
  const char* at_;
  std::size_t* counter_;
};

// The bytes a JSON number can contain; add_number uses them to tell whether the counter has
// already moved past the number.
bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Builds the tree from nlohmann's parse events.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  // `consumed` is the counter the CountingIterator updates; every event reads it as the current
  // end offset.
  TreeBuilder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

  bool null() { return add(JsonNode{}); }
  bool boolean(bool value) {
    JsonNode node;
    node.kind = JsonNode::Kind::Boolean;
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(json::number_integer_t value) {
    JsonNode node;
    node.kind = JsonNode::Kind::Integer;
    node.integer = value;
    return add_number(std::move(node));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    JsonNode node;
    node.kind = JsonNode::Kind::Unsigned;
    node.unsigned_integer = value;
    return add_number(std::move(node));
  }
  // The written text is kept so read_json_i64 can recognise integers too large for 64 bits and so
  // describe can quote the number as it appears in the file.
  bool number_float(json::number_float_t value, const json::string_t& written) {
    JsonNode node;
    node.kind = JsonNode::Kind::Float;
    node.number = value;
    node.text = written;
    return add_number(std::move(node));
  }
  bool string(json::string_t& value) {
    JsonNode node;
    node.kind = JsonNode::Kind::String;
    node.text = std::move(value);
    return add(std::move(node));
  }
  bool binary(json::binary_t&) { return add(JsonNode{}); }

  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  // key_end is the offset just after the key, used to place a duplicate-field error at the second
  // occurrence.
  bool key(json::string_t& key) {
    JsonNode::Member member;
    member.key = std::move(key);
    member.key_end = *consumed_;
    // The member starts with a null value; the value event that follows fills it through slot().
    open_.back()->members.push_back(std::move(member));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at
    // line 1, column 2: <what>"; keep <what> and place it ourselves.
    std::string what = ex.what();
    std::size_t bracket = what.find("] ");
    if (bracket != std::string::npos) what.erase(0, bracket + 2);
    std::size_t colon = what.find(": ");
    // The message is cut at ": " only when it still begins with "parse error", so other messages
    // keep their colons.
    if (colon != std::string::npos && what.rfind("parse error", 0) == 0) what.erase(0, colon + 2);
    error_ = JsonReadError{std::move(what), std::min(position, text_.size())};
    // Returning false makes sax_parse stop and return false.
    return false;
  }

  JsonNode take_root() { return std::move(root_); }
  const std::optional<JsonReadError>& error() const { return error_; }

 private:
  // The place for the next value: the root when nothing is open, a new element at the back of an
  // open array, or the value of the member key() just appended to an open object.
  JsonNode* slot() {
    if (open_.empty()) return &root_;
    JsonNode* parent = open_.back();
    if (parent->kind == JsonNode::Kind::Array) {
      parent->elements.emplace_back();
      return &parent->elements.back();
    }
    return &parent->members.back().value;
  }

  bool add(JsonNode node) {
    node.end = *consumed_;
    *slot() = std::move(node);
    return true;
  }

  bool add_number(JsonNode node) {
    // The lexer reads one byte past a number to see where it ends.
    std::size_t end = *consumed_;
    // For "[12]" the counter reads 4 after the number event; text[3] is ']', not a number byte, so
    // the end becomes 3. For "12" at the very end, text[1] is '2', so the end stays 2.
    if (end > 0 && end <= text_.size() && !is_number_byte(text_[end - 1])) --end;
    node.end = end;
    *slot() = std::move(node);
    return true;
  }

  bool open(JsonNode::Kind kind) {
    // With 128 containers already open the 129th is refused and reported at the current offset.
    if (open_.size() >= kMaxJsonDepth) {
      error_ = JsonReadError{"recursion limit exceeded", *consumed_};
      return false;
    }
    // slot() runs before the push, so the new container lands inside its parent rather than inside
    // itself.
    JsonNode* node = slot();
    node->kind = kind;
    open_.push_back(node);
    return true;
  }

  bool close() {
    // Reached after the closing bracket is read, so the end offset includes it.
    open_.back()->end = *consumed_;
    open_.pop_back();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  JsonNode root_;
  // The pointers stay valid because a container's vectors grow only while it is on top of this
  // stack, never while one of its children is still open.
  std::vector<JsonNode*> open_;
  std::optional<JsonReadError> error_;
};

// Names a value for error messages, quoting scalars and showing floats in their written form.
std::string describe(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::Integer:
      return "integer `" + std::to_string(node.integer) + "`";
    case JsonNode::Kind::Unsigned:
      return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case JsonNode::Kind::Float:
      return "floating point `" + node.text + "`";
    case JsonNode::Kind::String:
      return "string \"" + node.text + "\"";
    case JsonNode::Kind::Array:
      return "sequence";
    case JsonNode::Kind::Object:
      return "map";
  }
  return "value";
}

}  // namespace

std::string JsonError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The counter lives on this stack frame and is shared by the begin iterator and the builder for
// the whole parse.
Result<JsonNode, JsonError> parse_json(std::string_view text) {
  // nlohmann skips a byte-order mark silently; the file format has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return fail(JsonError{"expected value, found a UTF-8 byte-order mark", 1, 1});
  }
  std::size_t consumed = 0;
  TreeBuilder builder(text, &consumed);
  CountingIterator first(text.data(), text.data(), &consumed);
  CountingIterator last(text.data(), text.data() + text.size(), nullptr);
  // strict is true, so anything but white space after the first value fails; ignore_comments is
  // false, so comments are syntax errors.
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
  if (!ok || builder.error()) {
    // When sax_parse fails without having called parse_error, the fault is placed at the last byte
    // read.
    JsonReadError error = builder.error().value_or(JsonReadError{"invalid JSON", consumed});
    return fail(locate_json_error(text, error));
  }
  return builder.take_root();
}

JsonError locate_json_error(std::string_view text, const JsonReadError& error) {
  std::string_view before = text.substr(0, std::min(error.offset, text.size()));
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t last_newline = before.rfind('\n');
  std::size_t column = last_newline == std::string_view::npos ? before.size() : before.size() - last_newline - 1;
  return JsonError{error.message, line, std::max<std::size_t>(column, 1)};
}

// The fault is placed where reading the offending value stopped.
JsonReadError json_invalid_type(const JsonNode& node, std::string_view expected) {
  return JsonReadError{"invalid type: " + describe(node) + ", expected " + std::string(expected), node.end};
}

JsonReadResult<std::string> read_json_string(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::String) return fail(json_invalid_type(node, "a string"));
  return node.text;
}

JsonReadResult<bool> read_json_bool(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Boolean) return fail(json_invalid_type(node, "a boolean"));
  return node.boolean;
}

JsonReadResult<std::int64_t> read_json_i64(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Integer:
      return node.integer;
    case JsonNode::Kind::Unsigned:
      // Unsigned values above INT64_MAX, such as 9223372036854775808, are refused as out of range
      // rather than as the wrong type.
      if (node.unsigned_integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(node.unsigned_integer);
      }
      return fail(JsonReadError{"invalid value: " + describe(node) + ", expected i64", node.end});
    case JsonNode::Kind::Float:
      // nlohmann hands an integer too large for 64 bits over as a double;
      // only its written form tells it from a number with a fraction.
      if (node.text.find_first_of(".eE") == std::string::npos) {
        return fail(JsonReadError{"invalid value: integer `" + node.text + "`, expected i64", node.end});
      }
      return fail(json_invalid_type(node, "i64"));
    default:
      return fail(json_invalid_type(node, "i64"));
  }
}

// Integers are converted to double, so magnitudes above 2^53 can lose precision.
JsonReadResult<double> read_json_f64(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Integer:
      return static_cast<double>(node.integer);
    case JsonNode::Kind::Unsigned:
      return static_cast<double>(node.unsigned_integer);
    case JsonNode::Kind::Float:
      return node.number;
    default:
      return fail(json_invalid_type(node, "f64"));
  }
}

JsonReadResult<void> read_json_object(const JsonNode& node, std::string_view record_name,
                                      const std::vector<JsonMemberRule>& rules) {
  if (node.kind != JsonNode::Kind::Object) return fail(json_invalid_type(node, "struct " + std::string(record_name)));
  // seen is indexed like rules and marks which known keys have appeared so far.
  std::vector<bool> seen(rules.size(), false);
  for (const JsonNode::Member& member : node.members) {
    // A linear search for the first rule with this key, so a key repeated among the rules only
    // ever matches the first of them.
    auto rule = std::find_if(rules.begin(), rules.end(), [&](const JsonMemberRule& r) { return r.key == member.key; });
    if (rule == rules.end()) continue;
    std::size_t index = static_cast<std::size_t>(rule - rules.begin());
    // The duplicate check runs before the value is read, so a key given twice is refused even if
    // both values are null.
    if (seen[index]) return fail(JsonReadError{"duplicate field `" + member.key + "`", member.key_end});
    seen[index] = true;
    // A null for such a rule still marks the key as seen, so it also satisfies `required`.
    if (rule->null_is_absent && member.value.is_null()) continue;
    JsonReadResult<void> read = rule->read(member.value);
    // Reading stops at the first member whose reader fails, and that reader's error is passed on
    // unchanged.
    if (!read) return read;
  }
  std::size_t index = 0;
  for (const JsonMemberRule& rule : rules) {
    if (rule.required && !seen[index]) {
      // A missing field is placed at the object's end offset, just after its closing brace.
      return fail(JsonReadError{"missing field `" + std::string(rule.key) + "`", node.end});
    }
    ++index;
  }
  return {};
}

}  // namespace ostrel
