// Moving the whole configuration to another computer: export to a file the
// user picks, import from one after a check and a confirmation. Secrets
// never travel; after an import the accounts and buckets lacking theirs on
// this computer are named.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "core/common/text.h"
#include "core/config/config_file.h"
#include "core/config/json_writer.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

constexpr std::string_view kExportFileName = "OstrelManager-config.json";
// Far above any real configuration (100 history entries, a few accounts);
// the file is read on the UI thread, so a wrong pick must not fill memory.
constexpr std::size_t kMaxImportBytes = 16 * 1024 * 1024;

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// Every credential-store name a configuration refers to: each account's
// secret and each CDN domain's key.
std::set<std::string> secret_names(const AppConfigRaw& config) {
  std::set<std::string> names;
  for (const StorageProfile& profile : config.profiles) {
    names.insert(s3_secret_account(profile));
    for (const BucketEntry& entry : bucket_entries_from_profile(profile, config))
      for (const PublicDomain& domain : entry.public_domains) names.insert(cdn_key_account(entry.id, domain.id));
  }
  return names;
}

// Creates or truncates the file and writes all of `text`.
std::error_code write_file(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  std::error_code failed;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !failed) failed = last_error();
  return failed;
}

// Why a file cannot be imported: the system's reason, or that it is not a
// regular file.
struct ImportReadError {
  std::error_code error;
  bool not_regular = false;
};

// The whole file as UTF-8 text, or the reason it cannot be that. Only a
// regular file is opened: opening a FIFO waits for a writer and reading a
// terminal waits for input, both on the UI thread. The open does not wait
// either, should the name be swapped for such a file between the two looks.
Result<std::string, ImportReadError> read_text_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(ImportReadError{last_error()});
  if (!S_ISREG(info.st_mode)) return fail(ImportReadError{{}, true});
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(ImportReadError{last_error()});
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(ImportReadError{{}, true});
  }
  std::string bytes;
  char buffer[65536];
  std::error_code failed;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = last_error();
      break;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxImportBytes) {
      failed = std::make_error_code(std::errc::file_too_large);
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failed) return fail(ImportReadError{failed});
  if (!is_valid_utf8(bytes)) return fail(ImportReadError{std::make_error_code(std::errc::illegal_byte_sequence)});
  return bytes;
}

}  // namespace

void AppState::export_config() {
  flush_history();
  if (!file_dialogs) return;
  fs::path start = known_folders ? known_folders->downloads().value_or(known_folders->profile().value_or("."))
                                 : fs::path(".");
  // The document as it is now, not as it is when the user has answered.
  std::string document = pretty_json(config.to_json());
  file_dialogs->choose_save_path(
      start, std::string(kExportFileName),
      [this, owner = token(), document = std::move(document)](std::optional<fs::path> path) {
        if (!path) return;
        std::error_code failed = write_file(*path, document);
        if (!owner.alive()) return;
        if (failed) {
          toast(failed.message(), false);
        } else {
          toast(t("export_done"), true);
        }
      });
}

void AppState::import_config() {
  if (!file_dialogs) return;
  file_dialogs->choose_open_file([this, owner = token()](std::vector<fs::path> paths) {
    if (paths.empty() || !owner.alive()) return;
    check_import_file(paths.front());
  });
}

void AppState::check_import_file(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) {
    toast(text.error().not_regular ? t_args("import_not_regular_file", {path.string()}) : text.error().error.message(),
          false);
    return;
  }
  // The same reader as the configuration file, so imported numbers are held
  // to the same ranges.
  ConfigResult<LoadedConfig> parsed = parse_config_text(*text);
  if (!parsed) {
    toast(error_text(parsed.error()), false);
    return;
  }
  PendingImport pending;
  if (const LegacyAppConfigRaw* legacy = parsed->legacy()) {
    ConvertedConfig converted = migrate_legacy_config(*legacy);
    pending = PendingImport{std::move(converted.config), std::move(converted.cdn_key_moves)};
  } else if (const AppConfigRaw* current = parsed->current(); current->schema_version < kCurrentSchemaVersion) {
    ConvertedConfig converted = upgrade_config_v1(*current);
    pending = PendingImport{std::move(converted.config), std::move(converted.cdn_key_moves)};
  } else {
    pending = PendingImport{*current, {}};
  }
  if (pending.config.profiles.empty() || pending.config.schema_version > kCurrentSchemaVersion) {
    toast(t("import_invalid"), false);
    return;
  }
  const std::size_t accounts = pending.config.profiles.size();
  pending_import = std::move(pending);
  emit_event(AppStateEvent{AppStateEvent::ConfirmImport{accounts}});
}

void AppState::apply_pending_import(bool confirmed) {
  std::optional<PendingImport> taken = std::move(pending_import);
  pending_import.reset();
  if (!taken || !confirmed) return;

  flush_history();
  if (auto backed_up = backup_config_before_import(config_path); !backed_up) {
    toast(error_text(backed_up.error()), false);
    return;
  }
  if (auto saved = save_config_file(config_path, taken->config); !saved) {
    toast(error_text(saved.error()), false);
    return;
  }
  move_cdn_keys(taken->cdn_key_moves);
  // The prompt promised it: keys that no account or domain of the imported
  // configuration uses any more leave this computer.
  const std::set<std::string> still_used = secret_names(taken->config);
  for (const std::string& name : secret_names(config))
    if (!still_used.count(name)) delete_secret(name);
  secrets.reset();
  const bool language_changed = taken->config.language_code != config.language_code;
  config = std::move(taken->config);
  ostrel::set_language(config.language_code);
  status_text = t("status_ready");
  apply_debug_logging();
  close_sheet();
  auto entries = bucket_entries();
  select_bucket(entries.empty() ? std::nullopt : std::optional<Uuid>(entries.front().id), "");
  if (language_changed) emit_event(AppStateEvent{AppStateEvent::LanguageChanged{}});
  sync_buckets();

  std::vector<std::string> accounts_missing;
  for (const StorageProfile& profile : config.profiles) {
    auto found = secret(s3_secret_account(profile));
    if (!found || found->empty()) accounts_missing.push_back(profile.name);
  }
  std::vector<std::string> buckets_missing;
  for (const BucketEntry& entry : entries) {
    for (const PublicDomain& domain : entry.public_domains) {
      if (!domain.has_cdn_auth_key) continue;
      auto key = secret(cdn_key_account(entry.id, domain.id));
      if (key && !key->empty()) continue;
      buckets_missing.push_back(entry.display_name.value_or(entry.bucket_name));
      break;
    }
  }
  std::vector<std::string> parts;
  if (!accounts_missing.empty()) parts.push_back(t_args("import_missing_accounts", {join_texts(accounts_missing, ", ")}));
  if (!buckets_missing.empty()) parts.push_back(t_args("import_missing_cdn", {join_texts(buckets_missing, ", ")}));
  if (parts.empty()) {
    toast(t("import_done"), true);
  } else {
    emit_event(AppStateEvent{AppStateEvent::ImportReport{t("import_missing_title"), join_texts(parts, "\n\n")}});
  }
  notify();
}

}  // namespace ostrel
