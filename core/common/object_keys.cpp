/*
 * Splits and joins slash-separated object keys by byte searches on '/' and '.'. When a name or
 * parent is taken, trailing slashes are ignored, so the folder key "a/b/" gives the name "b" and
 * the parent "a". A key made only of slashes stands for the root and gives "/". The join helpers
 * give a non-empty prefix exactly one trailing slash.
 */
#include "core/common/object_keys.h"

namespace ostrel {

namespace {

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return strip_trailing_slashes(s);
}

// An empty prefix (the root) stays empty, so a key joined under the root gets no leading slash.
std::string normalized_prefix(std::string_view prefix) {
  std::string out(prefix);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  return out;
}

}  // namespace

// "/" and "." are ASCII, and no byte of a multi-byte UTF-8 character is ASCII,
// so byte searches find exactly the characters.

std::string file_name_of_key(std::string_view key) {
  if (key.empty()) return {};
  std::string_view rest = strip_trailing_slashes(key);
  // A key of slashes only, such as "//", names the root.
  if (rest.empty()) return "/";
  std::size_t slash = rest.rfind('/');
  return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

std::string file_extension(std::string_view key) {
  std::string name = file_name_of_key(key);
  std::size_t dot = name.rfind('.');
  // No dot, a leading dot (".bashrc") or a trailing dot ("a.") means no extension; "a.tar.gz"
  // gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

std::string file_stem(std::string_view name) {
  std::string ext = file_extension(name);
  if (ext.empty()) return std::string(name);
  // Drops the extension and its dot from the whole text: "dir/x.txt" keeps "dir/x", because
  // file_extension looks only at the last segment.
  return std::string(name.substr(0, name.size() - ext.size() - 1));
}

std::string parent_prefix(std::string_view key) {
  if (key.empty()) return {};
  std::string_view rest = strip_trailing_slashes(key);
  if (rest.empty()) return "/";
  std::size_t slash = rest.rfind('/');
  // A key without a slash sits at the root, whose prefix is the empty text.
  if (slash == std::string_view::npos) return {};
  // Repeated slashes before the name are dropped: "a//b" gives "a", and "/b" gives "/".
  std::string_view parent = strip_trailing_slashes(rest.substr(0, slash));
  if (parent.empty()) return "/";
  return std::string(parent);
}

std::string display_name_of_key(std::string_view key) {
  std::string_view inner = strip_slashes(key);
  // Unlike file_name_of_key, this also strips leading slashes; a key of only slashes comes back
  // unchanged.
  if (inner.empty()) return std::string(key);
  std::size_t slash = inner.rfind('/');
  return std::string(slash == std::string_view::npos ? inner : inner.substr(slash + 1));
}

std::string join_folder_key(std::string_view name, std::string_view prefix) {
  std::string out = normalized_prefix(prefix);
  // Slashes around the name are dropped and exactly one is appended: join_folder_key("/docs/",
  // "a") gives "a/docs/".
  out += strip_slashes(name);
  out += '/';
  return out;
}

std::string join_key(std::string_view name, std::string_view prefix) {
  std::string out = normalized_prefix(prefix);
  // The name is appended as it is, slashes included.
  out += name;
  return out;
}

}  // namespace ostrel
