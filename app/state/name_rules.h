#pragma once
// The names a user types for a new folder or a rename, and where a move
// lands in the bucket.

#include <string>
#include <string_view>

namespace ostrel {

// One folder level: not empty (checked by the caller), no "/", not "." or "..".
bool is_valid_folder_name(std::string_view trimmed);

// An object moved to a destination ending with "/" goes into that folder
// under its own file name; any other destination is the new key as it is.
std::string object_move_destination(std::string_view source_key, std::string destination);

// Whether a folder move from `source` to `destination` (both ending with
// "/") would land on the folder itself or inside it.
bool folder_move_into_itself(std::string_view source, std::string_view destination);

}  // namespace ostrel
