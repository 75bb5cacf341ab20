#include "core/common/local_path.h"

#include <system_error>

namespace ostrel {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string printable(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if (is_control(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// The folder as it lies on disk: links resolved, "." and ".." gone. A base
// that does not exist yet resolves as far as it does.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  auto canonical = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal();
  return canonical;
}

bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    // A trailing "/" of the base gives an empty last element.
    if (b->empty() && std::next(b) == base.end()) break;
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

UnsafeLocalPath refuse(UnsafeLocalPath::Reason reason, std::string_view key) {
  return UnsafeLocalPath{reason, std::string(key)};
}

}  // namespace

std::string UnsafeLocalPath::fmt() const {
  std::string why;
  switch (reason) {
    case Reason::EmptySegment: why = "it has an empty path segment"; break;
    case Reason::DotSegment: why = "it has a \".\" or \"..\" segment"; break;
    case Reason::ControlChar: why = "it holds a control character"; break;
    case Reason::Absolute: why = "it is an absolute path"; break;
    case Reason::LeavesBase: why = "it leads outside the chosen folder"; break;
  }
  return "Not a safe local name: \"" + printable(key) + "\" (" + why + ").";
}

Result<std::filesystem::path, UnsafeLocalPath> safe_local_path(const std::filesystem::path& base,
                                                               std::string_view relative_key) {
  using Reason = UnsafeLocalPath::Reason;
  if (relative_key.starts_with('/')) return fail(refuse(Reason::Absolute, relative_key));
  std::filesystem::path joined = base;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative_key.find('/', start);
    std::string_view segment =
        relative_key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty()) return fail(refuse(Reason::EmptySegment, relative_key));
    if (segment == "." || segment == "..") return fail(refuse(Reason::DotSegment, relative_key));
    for (unsigned char c : segment)
      if (is_control(c)) return fail(refuse(Reason::ControlChar, relative_key));
    std::filesystem::path piece{std::string(segment)};
    // Only "/" starts a root here; the test also holds where a drive or a
    // "\" would.
    if (piece.has_root_name() || piece.has_root_directory() || piece.is_absolute())
      return fail(refuse(Reason::Absolute, relative_key));
    joined /= piece;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Links already on disk (a folder of the base, or the target itself) must
  // not lead out of the base, dangling ones included: a writer that opens
  // the path would follow them.
  const std::filesystem::path inside = resolved(base);
  if (!lies_inside(resolved(joined), inside)) return fail(refuse(Reason::LeavesBase, relative_key));
  std::filesystem::path walked = base;
  for (std::size_t from = 0;;) {
    std::size_t slash = relative_key.find('/', from);
    walked /= std::string(relative_key.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(walked, ec))) {
      auto target = std::filesystem::read_symlink(walked, ec);
      if (ec) return fail(refuse(Reason::LeavesBase, relative_key));
      if (target.is_relative()) target = walked.parent_path() / target;
      if (!lies_inside(resolved(target), inside)) return fail(refuse(Reason::LeavesBase, relative_key));
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return joined;
}

std::string unsafe_keys_summary(std::size_t count, const UnsafeLocalPath& first) {
  return std::to_string(count) + " object(s) skipped, their keys are not safe local paths; first: " + first.fmt();
}

}  // namespace ostrel
