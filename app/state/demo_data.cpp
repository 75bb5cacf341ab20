// Demo mode: one built-in account on the service's own endpoint, its first
// bucket listed from built-in data. The endpoint sits under a reserved name
// that never resolves, and the listing and preview refuse requests in demo
// mode, so nothing a demo shows can reach anyone's host.

#include <cstdlib>

#include "app/state/app_state.h"
#include "app/state/demo_mode.h"
#include "app/state/temp_folders.h"
#include "core/common/date.h"
#include "core/common/text.h"
#include "core/config/config_file.h"
#include "core/storage/service_endpoint.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

struct DemoObject {
  const char* key;
  std::int64_t size;
  const char* modified;
};

constexpr DemoObject kDemoObjects[] = {
    {"site-backup-2025-06.zip", 38902374, "2025-06-25T08:18:00Z"},
    {"test-100mb-01.bin", 104857600, "2025-06-25T09:02:00Z"},
    {"test-100mb-02.bin", 104857600, "2025-06-25T09:05:00Z"},
    {"test-100mb-03.bin", 104857600, "2025-06-25T09:09:00Z"},
    {"test-100mb-04.bin", 104857600, "2025-06-26T11:40:00Z"},
    {"test-100mb-05.bin", 104857600, "2025-06-26T11:44:00Z"},
    {"test-100mb-06.bin", 104857600, "2025-06-26T11:47:00Z"},
    {"morning-walk.mp3", 12792627, "2025-06-26T20:15:00Z"},
    {"harbour-evening.mp3", 13002342, "2025-06-27T07:30:00Z"},
    {"city-lights.mp3", 12058624, "2025-06-27T07:31:00Z"},
    {"field-recording.wav", 62390272, "2025-06-27T12:06:00Z"},
    {"voice-memo.m4a", 512410, "2025-06-27T18:57:00Z"},
};

constexpr const char* kDemoBuckets[] = {
    "quelfin-media", "quelfin-backups", "quelfin-logs",    "quelfin-static", "quelfin-archive",
    "quelfin-uploads", "quelfin-public", "quelfin-staging", "quelfin-test",  "quelfin-shared",
};

}  // namespace

bool demo_mode_requested(const char* value) {
  return value != nullptr && is_valid_utf8(value);
}

bool demo_mode_from_environment() { return demo_mode_requested(std::getenv("OSTRELMANAGER_DEMO")); }

std::filesystem::path demo_config_path(const std::filesystem::path& system_temp) {
  // Our own checked folder in the shared temporary folder, not a name anyone
  // could have created there before us.
  // Checked from our own root down: the shared folder itself is not ours to
  // check or to tighten.
  const std::filesystem::path root = user_temp_root(system_temp);
  std::filesystem::path dir = root / "OstrelManager-demo";
  if (auto made = ensure_private_dir(root, dir); made) dir = *made;
  return config_file_path(dir / "config.json");
}

void AppState::load_demo_data() {
  StorageProfile account;
  account.id = Uuid::random_v4();
  account.name = "Quelfin Ostrel";
  account.endpoint = normalize_endpoint_url(kServiceEndpoint).value_or(std::string(kServiceEndpoint));
  account.region = "cn-east-1";
  account.access_key_id = "TRYOUTS";
  for (const char* name : kDemoBuckets) account.bucket_names.emplace_back(name);
  config.profiles = {account};

  auto entries = bucket_entries();
  current_bucket = entries.front().id;
  prefix.clear();

  std::vector<ObjectEntry> objects;
  for (const DemoObject& demo_object : kDemoObjects) {
    ObjectEntry entry;
    entry.key = demo_object.key;
    entry.size = demo_object.size;
    entry.last_modified = parse_rfc3339(demo_object.modified);
    entry.storage_class = "STANDARD";
    objects.push_back(std::move(entry));
  }
  listing.index.assign(std::move(objects), {"images/", "js/", "logos/", "videos/"});
  bucket_usage.current_usage = BucketUsage{48, 925694771};
  notify();
}

}  // namespace ostrel
