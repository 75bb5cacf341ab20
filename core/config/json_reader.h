#pragma once
// Reading JSON documents into records with precise errors.
//
// nlohmann's DOM forgets where a value stood and keeps only the last of two
// equal keys, yet the configuration readers must name the line and column of
// every fault and refuse a known member given twice. So nlohmann's parser
// feeds a small tree of our own that keeps both; the record readers below
// walk that tree the way a streaming reader would, stopping at the first
// fault.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"

namespace ostrel {

// A reader's fault with the place where reading stopped (1-based line and
// column, counted in bytes).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // message " at line L column C"
  std::string to_string() const;
  bool operator==(const JsonError&) const = default;
};

// One parsed JSON value.
struct JsonNode {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  struct Member;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0;
  std::string text;               // String: the value; Float: the number as written
  std::vector<JsonNode> elements;  // Array
  std::vector<Member> members;     // Object: file order, repeated keys kept
  std::size_t end = 0;             // byte offset where reading of this value stopped

  bool is_null() const { return kind == Kind::Null; }
};

struct JsonNode::Member {
  std::string key;
  std::size_t key_end = 0;
  JsonNode value;
};

// Nesting deeper than this is refused rather than risking the stack of the
// readers that walk the tree.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The whole text must be one JSON value, with nothing but white space after
// it. A byte-order mark is not white space and is refused.
Result<JsonNode, JsonError> parse_json(std::string_view text);

// A fault found while walking the tree: where it stopped is a byte offset,
// turned into line and column once the text is at hand again.
struct JsonReadError {
  std::string message;
  std::size_t offset = 0;
};

template <class T>
using JsonReadResult = Result<T, JsonReadError>;

JsonError locate_json_error(std::string_view text, const JsonReadError& error);

// "invalid type: <what the node is>, expected <expected>"
JsonReadError json_invalid_type(const JsonNode& node, std::string_view expected);

JsonReadResult<std::string> read_json_string(const JsonNode& node);
JsonReadResult<bool> read_json_bool(const JsonNode& node);
// A number without fraction or exponent that fits a signed 64-bit integer.
JsonReadResult<std::int64_t> read_json_i64(const JsonNode& node);
// Any number.
JsonReadResult<double> read_json_f64(const JsonNode& node);

template <class T, class ReadElement>
JsonReadResult<std::vector<T>> read_json_array(const JsonNode& node, ReadElement read_element) {
  if (node.kind != JsonNode::Kind::Array) return fail(json_invalid_type(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.elements.size());
  for (const JsonNode& element : node.elements) {
    JsonReadResult<T> value = read_element(element);
    if (!value) return std::move(value).failure();
    out.push_back(std::move(value).value());
  }
  return out;
}

// One known member of a record.
struct JsonMemberRule {
  std::string_view key;
  bool required = false;
  bool null_is_absent = false;
  std::function<JsonReadResult<void>(const JsonNode&)> read;
};

// Reads an object member by member in file order: unknown keys are skipped,
// a known key seen twice is an error, and after the object a required key
// not seen is an error (the first in rule order is named).
JsonReadResult<void> read_json_object(const JsonNode& node, std::string_view record_name,
                                      const std::vector<JsonMemberRule>& rules);

// Moves a read value into its member, or passes the fault on.
template <class T>
JsonReadResult<void> store_into(T& target, JsonReadResult<T> value) {
  if (!value) return std::move(value).failure();
  target = std::move(value).value();
  return {};
}

template <class T>
JsonReadResult<void> store_into(std::optional<T>& target, JsonReadResult<T> value) {
  if (!value) return std::move(value).failure();
  target = std::move(value).value();
  return {};
}

}  // namespace ostrel
