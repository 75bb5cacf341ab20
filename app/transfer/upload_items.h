#pragma once
// The local files of one upload request, each with the key it is written to,
// in upload order. Read from the disk both when an upload is requested and
// again when its job starts, so changes in between are seen.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct UploadItem {
  std::filesystem::path local_path;
  std::string key;
  bool operator==(const UploadItem&) const = default;
};

// Every file of `path` (a file, or a folder walked depth first) with its
// key below `prefix`. Links inside a folder, entries whose names begin with
// ".", and anything that is neither a folder nor a regular file (a FIFO would
// block the transfer thread for good) contribute nothing; neither does a
// path that cannot be read. Nothing here reports an error.
std::vector<UploadItem> collect_upload_items(const std::filesystem::path& path, std::string_view prefix);

// The last component of a local path as UTF-8 (invalid bytes as U+FFFD);
// trailing separators and "." are ignored; empty when there is none.
std::string path_file_name(const std::filesystem::path& path);

// Whether a sorts before b: file-name bytes compared over the shorter length,
// the shorter name first on a tie.
bool compare_file_name(const std::filesystem::directory_entry& a, const std::filesystem::directory_entry& b);

}  // namespace ostrel
