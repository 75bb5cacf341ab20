#pragma once
// Object keys become local paths here and nowhere else. A key comes from the
// server and may hold "..", a leading "/", control characters or names that
// resolve through a link out of the folder the user chose; such a key is
// refused, never cleaned up into some other name.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/result.h"

namespace ostrel {

struct UnsafeLocalPath {
  enum class Reason {
    EmptySegment,   // "", or "a//b", or a trailing "/"
    DotSegment,     // "." or ".."
    ControlChar,    // NUL, U+0001..U+001F, U+007F
    Absolute,       // a leading "/" or a segment with a root of its own
    LeavesBase,     // resolves (through a link) outside the base folder
  };
  Reason reason = Reason::EmptySegment;
  std::string key;

  // A fixed English sentence naming the key (control characters escaped).
  std::string fmt() const;
  bool operator==(const UnsafeLocalPath&) const = default;
};

// The path of `relative_key` (an object key, or a key's remainder below a
// prefix) inside `base`, with each "/" segment a folder level. Refused when a
// segment is empty, "." or "..", holds a control character, would make the
// path absolute, or when the joined path, with the links that exist on disk
// resolved, does not lie inside `base` (resolved the same way).
Result<std::filesystem::path, UnsafeLocalPath> safe_local_path(const std::filesystem::path& base,
                                                               std::string_view relative_key);

// The key as it can be shown: control characters as \xNN.
std::string printable(std::string_view key);

// "2 object(s) skipped, their keys are not safe local paths; first: ...".
std::string unsafe_keys_summary(std::size_t count, const UnsafeLocalPath& first);

}  // namespace ostrel
