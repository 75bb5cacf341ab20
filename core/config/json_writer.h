#pragma once
// The indented JSON text of the configuration file and of the exported
// configuration. Fixed to the byte, so the same configuration always gives
// the same file: two spaces per level, keys in byte order, " : " between key
// and value, a blank line inside empty containers, "/" escaped, no final
// newline.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel {

// Appends `value` to `out`; `depth` is the indentation level of the line the
// value starts on. Never writes an indent before the value itself.
void write_pretty_json(const nlohmann::json& value, std::size_t depth, std::string& out);

// Appends `text` as a quoted JSON string.
void write_json_string(std::string_view text, std::string& out);

// write_pretty_json at depth 0 into a new text.
std::string pretty_json(const nlohmann::json& value);

}  // namespace ostrel
