#pragma once
// The configuration file as a file: where it lives, which schema its text is
// read with, how it is replaced without ever being half-written, and the
// copies made before an import, before a migration and before an unreadable
// file, or a newer program's, would be replaced.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "core/config/config_migrator.h"
#include "core/config/config_records.h"
#include "core/config/credential_store.h"
#include "core/config/known_folders.h"
#include "core/common/result.h"

namespace ostrel {

inline constexpr std::int64_t kCurrentSchemaVersion = 2;

// The error of every configuration-file operation. Its display text is a
// fixed English sentence.
struct ConfigError {
  enum class Kind { Io, Json };

  Kind kind = Kind::Io;
  std::string detail;  // the operating system's or the JSON reader's description

  static ConfigError io(const std::error_code& ec) { return ConfigError{Kind::Io, ec.message()}; }
  static ConfigError json(std::string text) { return ConfigError{Kind::Json, std::move(text)}; }

  // "Config I/O error: {}" or "Config JSON error: {}"
  std::string fmt() const;
  bool operator==(const ConfigError&) const = default;
};

template <class T>
using ConfigResult = Result<T, ConfigError>;

// A text read in the current schema (schemaVersion 1 and up) or the oldest.
struct LoadedConfig {
  std::variant<AppConfigRaw, LegacyAppConfigRaw> value;

  const AppConfigRaw* current() const { return std::get_if<AppConfigRaw>(&value); }
  const LegacyAppConfigRaw* legacy() const { return std::get_if<LegacyAppConfigRaw>(&value); }
  const std::string& language_code() const;
};

// The system calls a save makes, so that a test can make one fail midway.
// Each returns what the system call does (-1 with errno set on failure).
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
};

FileCalls& system_file_calls();

// "config.json" in "OstrelManager" of the roaming app-data folder (else the
// profile folder, else "."). When that file is missing and the older
// client's "OstrelDesk/config.json" beside it exists, the older file is
// copied in first. An override path is returned as it is, and nothing else
// happens then.
std::filesystem::path config_file_path(const std::optional<std::filesystem::path>& override_path = std::nullopt,
                                       const KnownFolders& folders = system_known_folders());

// A missing file gives the defaults and creates nothing. A file written by a
// newer program (schemaVersion above 2) is read as the current schema; what
// it holds beyond that is kept by the next save's copy (save_config_file).
ConfigResult<LoadedConfig> load_config_file(const std::filesystem::path& path);

// Chooses the schema by "schemaVersion" (an integer of at least 1: current;
// anything else: the oldest) and reads the text with it.
ConfigResult<LoadedConfig> parse_config_text(std::string_view bytes);

// Writes the whole configuration to a temporary file in the same folder,
// flushes it to disk and renames it over `path`. On any failure the previous
// file is left as it was and the temporary file is removed. A file at `path`
// that does not load is first copied aside (preserve_unreadable_config), and
// so is a file of a newer program holding members this program does not
// know, to "<path>.newer.bak" (or ".newer.2.bak", ...: never replaced).
// Temporary files that killed saves left in that folder (regular files named
// ".config.json.tmp-" and 32 lower-case hexadecimal digits, at least ten
// minutes old) are removed first.
ConfigResult<void> save_config_file(const std::filesystem::path& path, const AppConfigRaw& config,
                                    FileCalls& calls = system_file_calls());

// When the file at `path` exists but does not load, copies it to
// "<path>.unreadable.bak" (or ".unreadable.2.bak", ... : an earlier copy is
// never replaced) and gives that path; none when there was nothing to keep.
// Fails when the copy cannot be made: then nothing may replace the file.
ConfigResult<std::optional<std::filesystem::path>> preserve_unreadable_config(const std::filesystem::path& path,
                                                                             FileCalls& calls = system_file_calls());

// The sweep of save_config_file on its own, for the folder of `path`: a start
// that saves nothing must clear what killed saves left, too.
void sweep_stale_config_temp_files(const std::filesystem::path& path);

// Copies the file to "<path>.before-import.bak", replacing an earlier copy.
// No file: nothing to do.
ConfigResult<void> backup_config_before_import(const std::filesystem::path& path);

// Copies the file to "<path>.v0.bak", replacing an earlier copy.
ConfigResult<void> backup_config_before_migration(const std::filesystem::path& path);

// What the start-up load goes on with after bringing an older file up to
// schema version 2.
struct ConfigUpgrade {
  AppConfigRaw config;
  bool converted = false;                      // an older schema was converted and a save attempted
  std::vector<KeychainError> keychain_errors;  // secrets or CDN keys not taken over
  std::optional<ConfigError> save_error;
};

// Schema 0: the ".v0.bak" copy (its failure ignored), the secrets taken over,
// migration, the CDN key moves, save. Schema 1: upgrade, the CDN key moves,
// save. Schema 2 and up: used as read, nothing saved.
ConfigUpgrade upgrade_loaded_config(const std::filesystem::path& path, const LoadedConfig& loaded,
                                    CredentialStore& store, FileCalls& calls = system_file_calls());

}  // namespace ostrel
