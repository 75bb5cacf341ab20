/*
 * Tests the pretty JSON writer. Its layout has fixed two-space indents, " : " between key and
 * value, and an empty line inside empty containers. Object keys are ordered by their bytes,
 * strings are escaped including the forward slash, and numbers are written without exponents.
 * pretty_json writes a whole value. write_pretty_json appends to an existing string at a given
 * depth. write_json_string appends one escaped string.
 */
#include "core/config/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ostrel {
namespace {

using nlohmann::json;

// One layout case: a label for failure messages, the input, and the exact expected text.
struct WriterCase {
  const char* what;
  json value;
  std::string text;
};

TEST(PrettyJsonWriter, WritesTheFixedLayout) {
  // Key order is by raw bytes. Upper case comes before lower case, a key comes before the longer
  // keys it prefixes, and UTF-8 bytes above 0x7F come after all ASCII.
  const WriterCase cases[] = {
      {"empty object", json::object(), "{\n\n}"},
      {"empty array", json::array(), "[\n\n]"},
      {"empty containers as members",
       json{{"a", json::array()}, {"b", json::object()}},
       "{\n  \"a\" : [\n\n  ],\n  \"b\" : {\n\n  }\n}"},
      {"object in array in object",
       json{{"list", json::array({json{{"x", 1}, {"y", nullptr}}})}},
       "{\n  \"list\" : [\n    {\n      \"x\" : 1,\n      \"y\" : null\n    }\n  ]\n}"},
      {"keys in byte order", json{{"b", 1}, {"B", 2}, {"a", 3}, {"ab", 4}},
       "{\n  \"B\" : 2,\n  \"a\" : 3,\n  \"ab\" : 4,\n  \"b\" : 1\n}"},
      {"prefix keys", json{{"bucketNames", 1}, {"bucketName", 2}},
       "{\n  \"bucketName\" : 2,\n  \"bucketNames\" : 1\n}"},
      {"non-ASCII keys after ASCII", json{{"\xC3\xA9", 1}, {"z", 2}}, "{\n  \"z\" : 2,\n  \"\xC3\xA9\" : 1\n}"},
      {"scalars in an array", json::array({true, false, nullptr, "s"}),
       "[\n  true,\n  false,\n  null,\n  \"s\"\n]"},
  };
  for (const WriterCase& c : cases) {
    EXPECT_EQ(pretty_json(c.value), c.text) << c.what;
  }
}

TEST(PrettyJsonWriter, StartsAtTheGivenDepthWithoutIndentingTheValue) {
  std::string out = "x : ";
  // At depth 2, members are indented by 6 spaces, array items by 8, and the closing brace by 4.
  // The opening brace gets no indent because the caller has already written "x : ".
  write_pretty_json(json{{"k", json::array({1})}}, 2, out);
  EXPECT_EQ(out, "x : {\n      \"k\" : [\n        1\n      ]\n    }");
}

TEST(PrettyJsonWriter, EscapesStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", R"("a\/b")"},
      {"back\\slash", R"("back\\slash")"},
      {"quote\"", R"("quote\"")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x0B\x1B\x1F", 4), R"("\u0001\u000b\u001b\u001f")"},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"\x7F \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x94\x91", "\"\x7F \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x94\x91\""},
  };
  for (const auto& [text, written] : cases) {
    std::string out;
    write_json_string(text, out);
    EXPECT_EQ(out, written);
  }
  // Keys are escaped by the same rules as values.
  EXPECT_EQ(pretty_json(json{{"a/b", "c\\d"}}), "{\n  \"a\\/b\" : \"c\\\\d\"\n}");
}

TEST(PrettyJsonWriter, WritesNumbersWithoutExponents) {
  // Whole doubles lose their ".0", and -0.0 is written as 0. Fractions use the shortest digits
  // that read back the same, so 0.1 + 0.2 shows 17 digits. Extremes are written out in full:
  // 5e-324 gives 323 zeros after the point and then 5. The 64-bit integer limits stay exact.
  const std::pair<json, std::string> cases[] = {
      {json(1), "1"},
      {json(1.0), "1"},
      {json(3.0), "3"},
      {json(-0.0), "0"},
      {json(0.5), "0.5"},
      {json(0.1), "0.1"},
      {json(2.5), "2.5"},
      {json(-12.75), "-12.75"},
      {json(1.5e-7), "0.00000015"},
      {json(123456789012345.0), "123456789012345"},
      {json(1e15), "1000000000000000"},
      {json(1e300), "1" + std::string(300, '0')},
      {json(0.1 + 0.2), "0.30000000000000004"},
      {json(5e-324), "0." + std::string(323, '0') + "5"},
      {json(-1234.5e10), "-12345000000000"},
      {json(-5), "-5"},
      {json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(pretty_json(value), text) << value.dump();
  }
}

}  // namespace
}  // namespace ostrel
