#include "app/transfer/upload_items.h"

#include <algorithm>
#include <system_error>

#include "core/common/object_keys.h"
#include "core/common/text.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

std::string name_text(const fs::path& name) { return utf8_lossy(name.string()); }

// Entries that cannot be read are left out, so is the whole folder when it
// cannot be opened.
std::vector<fs::directory_entry> sorted_entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::stable_sort(entries.begin(), entries.end(), compare_file_name);
  return entries;
}

void walk(const fs::path& folder, const fs::path& root, const std::string& root_name, std::string_view prefix,
          std::vector<UploadItem>& items) {
  for (const auto& entry : sorted_entries(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) continue;
    std::error_code ec;
    // The entry itself, not what a link points to: links are never followed.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      walk(entry.path(), root, root_name, prefix, items);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    fs::path relative = entry.path().lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") relative = entry.path().filename();
    std::string relative_text = utf8_lossy(relative.generic_string());
    std::string name_in_bucket = root_name.empty() ? relative_text : root_name + "/" + relative_text;
    items.push_back({entry.path(), join_key(name_in_bucket, prefix)});
  }
}

}  // namespace

std::string path_file_name(const fs::path& path) {
  fs::path p = path;
  // "a/b/" and "a/b/." name b, as the folder they point at.
  while (!p.empty() && (p.filename().empty() || p.filename() == ".") && p.has_relative_path())
    p = p.parent_path();
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return name_text(name);
}

bool compare_file_name(const fs::directory_entry& a, const fs::directory_entry& b) {
  const std::string an = a.path().filename().string();
  const std::string bn = b.path().filename().string();
  // char_traits<char> compares as unsigned bytes.
  return an < bn;
}

std::vector<UploadItem> collect_upload_items(const fs::path& path, std::string_view prefix) {
  std::vector<UploadItem> items;
  std::error_code ec;
  // The requested path itself is followed: the user chose it.
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_symlink(status)) return items;
  if (fs::is_directory(status)) {
    walk(path, path, path_file_name(path), prefix, items);
    return items;
  }
  if (!fs::is_regular_file(status)) return items;
  items.push_back({path, join_key(path_file_name(path), prefix)});
  return items;
}

}  // namespace ostrel
