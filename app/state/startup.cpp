// The first load at start-up: the configuration file read once more and
// brought up to the current schema, then language, request logging, the
// first bucket and the bucket synchronisation loop.

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "core/config/config_file.h"

namespace ostrel {

namespace {

// The start-up toast of a read failure: the user's file is never replaced
// by the defaults, so the text also says where its copy is, or that saving
// stays blocked when no copy could be made. The error is one sentence of it.
std::string unreadable_config_text(const ConfigError& error,
                                   const ConfigResult<std::optional<std::filesystem::path>>& preserved) {
  std::string reason = error_text(error);
  if (!preserved) return t_args("config_copy_failed", {sentence_body(reason), error_text(preserved.error())});
  if (*preserved) return t_args("config_copy_kept", {sentence_body(reason), preserved.value()->string()});
  return reason;
}

}  // namespace

void AppState::load_on_start() {
  // Demo mode brings its own data and must leave the user's files alone.
  if (demo) return;

  // Saves that were killed leave their temporary files; a run that never
  // saves would otherwise never clear them.
  sweep_stale_config_temp_files(config_path);
  ConfigResult<LoadedConfig> loaded = load_config_file(config_path);
  if (!loaded) {
    // Copied aside before anything can be saved over it.
    toast(unreadable_config_text(loaded.error(), preserve_unreadable_config(config_path)), false);
  } else if (const LegacyAppConfigRaw* legacy = loaded->legacy()) {
    (void)backup_config_before_migration(config_path);
    for (const LegacyStorageProfile& account : legacy->profiles) {
      for (const BucketConfigRaw& bucket : account.buckets) {
        const std::string current_name = s3_secret_account(bucket.endpoint, bucket.region, bucket.access_key_id);
        // A failed read is not an absence: never write over a secret that
        // may be there.
        if (!secrets.secret_cache.contains(current_name)) {
          auto read = credential_store->get(current_name);
          if (!read) continue;
          secrets.secret_cache.emplace(current_name, *read);
        }
        if (auto present = secret(current_name); present && !present->empty()) continue;
        auto older = secret(encode_uuid_text(bucket.id));
        if (!older || older->empty()) continue;
        (void)store_secret(*older, current_name);
      }
    }
    ConvertedConfig converted = migrate_legacy_config(*legacy);
    config = std::move(converted.config);
    move_cdn_keys(converted.cdn_key_moves);
    (void)save_config_file(config_path, config);
  } else if (const AppConfigRaw* current = loaded->current(); current->schema_version < kCurrentSchemaVersion) {
    ConvertedConfig converted = upgrade_config_v1(*current);
    move_cdn_keys(converted.cdn_key_moves);
    config = std::move(converted.config);
    (void)save_config_file(config_path, config);
  } else {
    config = *current;
  }

  ostrel::set_language(config.language_code);
  // The status was built in the language before the file was read.
  if (pending_operations == 0) status_text = t("status_ready");
  apply_debug_logging();

  auto entries = bucket_entries();
  select_bucket(entries.empty() ? std::nullopt : std::optional<Uuid>(entries.front().id), "");
  start_sync_loop();
}

}  // namespace ostrel
