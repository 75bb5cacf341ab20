/*
 * Reads and writes the main window's saved rectangle and picks where the window opens. Text passes
 * through parse_window_bounds, a strict reader of a four-number JSON array, and then
 * usable_window_bounds, which drops small, non-finite or far-off values. format_window_bounds
 * writes the same shape back. read_window_bounds and write_window_bounds wrap these in file
 * access, and initial_window_bounds keeps a saved rectangle only while it touches a screen.
 */
#include "app/views/window_geometry.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ostrel {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_json_space(text[at])) ++at;
}

// One JSON number (RFC 8259 grammar) at `at`, read as a double.
std::optional<double> read_number(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (at < text.size() && text[at] == '-') ++at;
  if (!digit(at)) return std::nullopt;
  // A leading zero stands alone: in "012" only "0" is read, and the caller then fails on the "1",
  // where it expects a comma.
  if (text[at] == '0') {
    ++at;
  } else {
    while (digit(at)) ++at;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!digit(at)) return std::nullopt;
    while (digit(at)) ++at;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (!digit(at)) return std::nullopt;
    while (digit(at)) ++at;
  }
  // from_chars, not strtod: the program runs under the user's locale, where
  // the decimal separator may be a comma.
  double value = 0;
  auto [end, ec] = std::from_chars(text.data() + start, text.data() + at, value);
  // A value outside double's range, as 1e999, comes back as infinity rather than as no value, and
  // usable_window_bounds then refuses it.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  if (ec != std::errc() || end != text.data() + at) return std::nullopt;
  return value;
}

std::string format_float(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Fixed notation in the shortest form that reads back as the same float; 1240 comes out as
  // "1240", so ".0" is added below.
  auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed);
  if (ec != std::errc()) return "null";
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

bool overlaps(const WindowBounds& a, const WindowBounds& b) {
  // Strict comparisons: rectangles that only share an edge, or that have zero width, do not
  // overlap.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

WindowBounds centred(float width, float height, const std::vector<WindowBounds>& screens) {
  if (screens.empty()) return {0, 0, width, height};
  const WindowBounds& screen = screens.front();
  // Centred on the first screen, rounded to whole pixels: 1240 wide on a 1920-wide screen at x 0
  // gives x 340.
  return {std::round(screen.x + (screen.width - width) / 2), std::round(screen.y + (screen.height - height) / 2),
          width, height};
}

}  // namespace

std::optional<std::filesystem::path> window_state_path(const KnownFolders& folders) {
  auto roaming = folders.roaming_app_data();
  if (!roaming) return std::nullopt;
  return *roaming / "OstrelManager" / "window.json";
}

std::optional<WindowBounds> parse_window_bounds(std::string_view text) {
  std::size_t at = 0;
  skip_space(text, at);
  if (at >= text.size() || text[at] != '[') return std::nullopt;
  ++at;
  float values[4];
  for (int i = 0; i < 4; ++i) {
    skip_space(text, at);
    auto number = read_number(text, at);
    if (!number) return std::nullopt;
    values[i] = static_cast<float>(*number);
    skip_space(text, at);
    const char expected = i < 3 ? ',' : ']';
    if (at >= text.size() || text[at] != expected) return std::nullopt;
    ++at;
  }
  skip_space(text, at);
  // Anything after the closing bracket, even a second array, fails the parse.
  if (at != text.size()) return std::nullopt;
  return WindowBounds{values[0], values[1], values[2], values[3]};
}

std::optional<WindowBounds> usable_window_bounds(std::string_view text) {
  auto bounds = parse_window_bounds(text);
  // Written as !(x >= n) so that NaN, for which every comparison is false, is refused too.
  if (!bounds || !(bounds->width >= 400) || !(bounds->height >= 300)) return std::nullopt;
  // Far past any desktop: such values cannot be window pixels.
  constexpr float kFarthest = 1e6f;
  for (float v : {bounds->x, bounds->y, bounds->width, bounds->height})
    if (!(std::fabs(v) <= kFarthest)) return std::nullopt;
  return bounds;
}

std::string format_window_bounds(const WindowBounds& b) {
  return "[" + format_float(b.x) + "," + format_float(b.y) + "," + format_float(b.width) + "," +
         format_float(b.height) + "]";
}

std::optional<WindowBounds> read_window_bounds(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  // The file is four numbers; anything much longer is not ours.
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A read that fills all 4096 bytes means the file is at least that long, and it is refused; a
  // shorter read leaves gcount at the file's length.
  if (in.gcount() == static_cast<std::streamsize>(text.size())) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return usable_window_bounds(text);
}

void write_window_bounds(const std::optional<std::filesystem::path>& path, const WindowBounds& bounds) {
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  // Written beside it and renamed over it: a failed write (a full disk)
  // leaves the previous file, not an empty or half one.
  std::filesystem::path temp = *path;
  // The process id in the name keeps two running instances from writing the same temporary file.
  temp += ".tmp-" + std::to_string(::getpid());
  bool written = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << format_window_bounds(bounds);
    out.flush();
    written = static_cast<bool>(out);
  }
  // After a failed write or rename the temporary file is removed and the previous file stays.
  if (!written || std::rename(temp.c_str(), path->c_str()) != 0) std::filesystem::remove(temp, ignored);
}

WindowBounds initial_window_bounds(const std::optional<WindowBounds>& saved, const std::vector<WindowBounds>& screens) {
  if (!saved) return centred(kDefaultWindowWidth, kDefaultWindowHeight, screens);
  if (screens.empty()) return *saved;
  for (const WindowBounds& screen : screens)
    if (overlaps(*saved, screen)) return *saved;
  return centred(saved->width, saved->height, screens);
}

}  // namespace ostrel
