// Switching the browser to a bucket, and the recent-bucket list.

#include <algorithm>

#include "app/state/app_state.h"
#include "core/config/config_file.h"

namespace ostrel {

namespace {

constexpr std::size_t kMaxRecentBuckets = 8;

// Sheets about the previous bucket's content close with it.
bool belongs_to_bucket_content(const ActiveSheet& sheet) {
  return sheet.is<ActiveSheet::NewFolder>() || sheet.is<ActiveSheet::RenameMove>() || sheet.is<ActiveSheet::Share>() ||
         sheet.is<ActiveSheet::Metadata>() || sheet.is<ActiveSheet::Multipart>();
}

}  // namespace

void AppState::select_bucket(std::optional<Uuid> bucket, std::string start_prefix) {
  if (bucket != current_bucket) {
    if (active_sheet && belongs_to_bucket_content(*active_sheet)) active_sheet.reset();
    multipart.reset();
  }
  navigation.reset();
  current_bucket = bucket;
  selection.clear();
  prefix = std::move(start_prefix);
  listing.reset(prefix);
  bucket_usage.reset(current_bucket);
  if (current_bucket) {
    remember_recent_bucket();
    load_prefix(prefix);
  }
  refresh_preview();
  notify();
}

void AppState::open_bucket(std::optional<Uuid> bucket) {
  if (bucket != current_bucket) {
    select_bucket(bucket, "");
    return;
  }
  remember_recent_bucket();
  load_prefix(prefix);
  notify();
}

void AppState::remember_recent_bucket() {
  if (!current_bucket) return;
  auto& recent = config.recent_bucket_ids;
  std::erase(recent, *current_bucket);
  recent.insert(recent.begin(), *current_bucket);
  if (recent.size() > kMaxRecentBuckets) recent.resize(kMaxRecentBuckets);
  // Remembering is a convenience: a failed write is not worth a message.
  (void)save_config_file(config_path, config);
}

}  // namespace ostrel
