#pragma once
// Object-key path helpers. "/" separates folders; a folder key ends with "/";
// the root prefix is the empty text.

#include <string>
#include <string_view>

namespace ostrel {

std::string file_name_of_key(std::string_view key);
std::string file_extension(std::string_view key);
std::string file_stem(std::string_view name);
std::string parent_prefix(std::string_view key);
std::string display_name_of_key(std::string_view key);
std::string join_folder_key(std::string_view name, std::string_view prefix);
std::string join_key(std::string_view name, std::string_view prefix);

}  // namespace ostrel
