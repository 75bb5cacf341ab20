/*
 * Turns an nlohmann::json value into the fixed indented text the header describes, with every step
 * appending to one shared output string. write_pretty_json dispatches on the value's type: scalars
 * go to write_double or write_json_string, while arrays and objects go to write_container, which
 * indents each item one level deeper and recurses back into write_pretty_json for it. Object
 * members are first gathered as pointers and sorted with key_less, so the output order depends
 * only on the key bytes.
 */
#include "core/config/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ostrel {

namespace {

void indent(std::size_t level, std::string& out) { out.append(2 * level, ' '); }

// Writes a double as a JSON number, never in exponent form.
void write_double(double value, std::string& out) {
  if (!std::isfinite(value)) {  // the records never hand one over; stay valid JSON
    out += "null";
    return;
  }
  // Integral values below 1e15 in magnitude print as integers: 3.0 becomes "3".
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    out += std::to_string(static_cast<std::int64_t>(value));
    return;
  }
  // The shortest digits that read back as the same double come from the
  // scientific form; they are then spelled out in positional notation.
  char buffer[64];
  // Scientific format without a precision gives the shortest digits that round-trip.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) {
    out += "0";
    return;
  }
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  // std::stoi accepts a signed exponent such as "+01" or "-02".
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  if (!mantissa.empty() && mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // value = 0.<digits> x 10^point
  long point = static_cast<long>(exponent) + 1;
  long count = static_cast<long>(digits.size());
  // 12.5 gives "1.25e+01", so digits "125" and point 2 yield "12.5"; 0.0125 gives "1.25e-02", so
  // point -1 yields "0.0125"; 1e15 gives "1e+15", so point 16 yields "1" followed by fifteen
  // zeros.
  if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
}

bool key_less(const std::string* a, const std::string* b) {
  // Byte order, as unsigned bytes; std::string's compare already does so,
  // spelled out here because the file format depends on it.
  return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Items are separated by commas, with none after the last. An empty container gets a blank line,
// so an empty array at depth 1 is "[\n\n  ]".
template <class WriteItem>
void write_container(char open, char close, std::size_t count, std::size_t depth, std::string& out,
                     WriteItem write_item) {
  out += open;
  out += '\n';
  if (count == 0) out += '\n';
  for (std::size_t i = 0; i < count; ++i) {
    indent(depth + 1, out);
    write_item(i);
    if (i + 1 < count) out += ',';
    out += '\n';
  }
  indent(depth, out);
  out += close;
}

}  // namespace

void write_json_string(std::string_view text, std::string& out) {
  static const char* const kHex = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0x0F];
          out += kHex[c & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void write_pretty_json(const nlohmann::json& value, std::size_t depth, std::string& out) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Type::number_float:
      write_double(value.get<double>(), out);
      return;
    case Type::string:
      write_json_string(value.get_ref<const std::string&>(), out);
      return;
    case Type::array:
      write_container('[', ']', value.size(), depth, out,
                      [&](std::size_t i) { write_pretty_json(value[i], depth + 1, out); });
      return;
    case Type::object: {
      // The pointers refer into `value`, which is not changed while they are in use.
      std::vector<std::pair<const std::string*, const nlohmann::json*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
      write_container('{', '}', members.size(), depth, out, [&](std::size_t i) {
        write_json_string(*members[i].first, out);
        out += " : ";
        write_pretty_json(*members[i].second, depth + 1, out);
      });
      return;
    }
    default:  // null, and the binary and discarded kinds no record produces
      out += "null";
      return;
  }
}

std::string pretty_json(const nlohmann::json& value) {
  std::string out;
  write_pretty_json(value, 0, out);
  return out;
}

}  // namespace ostrel
