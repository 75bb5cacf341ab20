#pragma once
// What a clipboard paste needs besides AppState: the path a "file://" line
// names, the extension a pasted image is written with, and the file the
// pasted data goes to.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/clipboard.h"
#include "core/storage/storage_error.h"

namespace ostrel {

// Below our own checked temporary folder (user_temp_root).
inline constexpr std::string_view kPasteFolderName = "OstrelManager-paste";

// The path after "file://" (lower case) with "%XX" turned into its byte and
// read as UTF-8 (invalid sequences as U+FFFD); a "%" not followed by two hex
// digits stays. None for a line that is no file URL.
std::optional<std::filesystem::path> file_url_path(std::string_view line);

// "jpg", "webp", "gif", "bmp", "tiff"; "png" for PNG, SVG, ICO and PNM (an
// SVG is written as png: what the clipboard holds is its rendering).
std::string_view clipboard_image_extension(ClipboardImageFormat format);

// Writes `data` to a file of its own in `folder`: "`stem`.`extension`", or
// "`stem` 2.`extension`", "`stem` 3.`extension`", ... when the name is taken.
// Never replaces or follows what is there; the file is made 0600. Returns
// its path.
StorageResult<std::filesystem::path> write_new_file(const std::filesystem::path& folder, std::string_view stem,
                                                    std::string_view extension,
                                                    const std::vector<std::uint8_t>& data);

}  // namespace ostrel
