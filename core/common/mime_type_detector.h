/*
 * Declares helpers that decide an object's content type and its kind (text, markup document,
 * image, media, previewable) from its key or local path, without reading any content.
 * mime_type_for_extension returns an optional, so an unknown extension can be told apart from a
 * known one. preview_cache_file_name combines key, size, modification time and etag into one name.
 */
#pragma once
// Content types and file kinds, decided from names alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/types.h"

namespace ostrel {

inline constexpr std::string_view kDefaultContentType = "application/octet-stream";

std::optional<std::string_view> mime_type_for_extension(std::string_view lower_extension);
std::string lowercase_extension(std::string_view key);
std::string content_type_for_key(std::string_view key);
std::string upload_content_type(const std::filesystem::path& local_path);
bool is_text_content(std::string_view key, const std::optional<std::string>& content_type);
bool is_markup_document(std::string_view key);
bool is_image_file(std::string_view key);
bool is_media_file(std::string_view key);
bool is_previewable_file(std::string_view key);
std::string preview_cache_file_name(std::string_view key, std::int64_t size, std::optional<DateTime> last_modified,
                                    const std::optional<std::string>& etag);

}  // namespace ostrel
