#include "core/config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/config/json_reader.h"
#include "core/config/json_writer.h"
#include "core/common/stale_files.h"
#include "core/common/uuid.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

bool is_missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

std::error_code read_whole_file(const fs::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  out.clear();
  char buffer[65536];
  std::error_code result;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = last_error();
      break;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

struct WriteOutcome {
  std::error_code error;
  bool created = false;  // the file exists now and is ours to remove on failure
};

// Writes all of `data` to a new file and flushes it to disk; the file is
// closed whatever happens.
WriteOutcome write_durably(FileCalls& calls, const fs::path& path, std::string_view data, int create_flags) {
  int fd = calls.open(path.c_str(), O_WRONLY | O_CLOEXEC | create_flags, 0600);
  if (fd < 0) return WriteOutcome{last_error(), false};
  WriteOutcome out{{}, true};
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = calls.write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.error = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!out.error && calls.fsync(fd) != 0) out.error = last_error();
  if (calls.close(fd) != 0 && !out.error) out.error = last_error();
  return out;
}

constexpr std::string_view kTempPrefix = ".config.json.tmp-";
constexpr std::size_t kTempDigits = 32;
// A save in another process writes and renames its temporary file within
// moments; only files older than this are taken for leftovers of a save
// that was killed.
constexpr std::chrono::seconds kLeftoverAge = std::chrono::minutes(10);

// Exactly the name a save gives its temporary file: the prefix and the 32
// lower-case hexadecimal digits of a UUID.
bool is_temp_file_name(std::string_view name) {
  return name.size() == kTempPrefix.size() + kTempDigits && name.starts_with(kTempPrefix) &&
         is_lower_hex(name.substr(kTempPrefix.size()));
}

// Removes the temporary files that interrupted saves left in `folder`: nothing
// else ever cleans them up.
void sweep_leftover_temp_files(const fs::path& folder) { remove_stale_files(folder, is_temp_file_name, kLeftoverAge); }

// Makes a finished rename survive a power cut; the data itself is already
// on disk, so a failure here changes nothing for the caller.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Whether a save of what `bytes` loaded as would lose members of the file:
// every object member of the file must still be there, at the same place,
// in the text written back from it.
bool keeps_every_member(const JsonNode& file, const JsonNode& written) {
  if (file.kind == JsonNode::Kind::Object) {
    if (written.kind != JsonNode::Kind::Object) return false;
    for (const JsonNode::Member& member : file.members) {
      auto same = std::find_if(written.members.begin(), written.members.end(),
                               [&](const JsonNode::Member& w) { return w.key == member.key; });
      if (same == written.members.end() || !keeps_every_member(member.value, same->value)) return false;
    }
    return true;
  }
  if (file.kind == JsonNode::Kind::Array) {
    if (written.kind != JsonNode::Kind::Array || written.elements.size() != file.elements.size()) return false;
    for (std::size_t i = 0; i < file.elements.size(); ++i)
      if (!keeps_every_member(file.elements[i], written.elements[i])) return false;
  }
  return true;
}

// A file of a newer program read as ours holds members this program does
// not know; the next save would drop them.
bool is_newer_file_with_unknown_members(std::string_view bytes, const LoadedConfig& loaded) {
  const AppConfigRaw* current = loaded.current();
  if (current == nullptr || current->schema_version <= kCurrentSchemaVersion) return false;
  Result<JsonNode, JsonError> file = parse_json(bytes);
  Result<JsonNode, JsonError> written = parse_json(pretty_json(current->to_json()));
  return !file || !written || !keeps_every_member(*file, *written);
}

// The probe: "schemaVersion" alone, when the text is an object that holds it
// once as an integer. Anything else means the oldest schema.
std::optional<std::int64_t> probe_schema_version(const JsonNode& root) {
  if (root.kind != JsonNode::Kind::Object) return std::nullopt;
  const JsonNode* found = nullptr;
  for (const JsonNode::Member& member : root.members) {
    if (member.key != "schemaVersion") continue;
    if (found != nullptr) return std::nullopt;
    found = &member.value;
  }
  if (found == nullptr || found->is_null()) return std::nullopt;
  JsonReadResult<std::int64_t> version = read_json_i64(*found);
  if (!version) return std::nullopt;
  return *version;
}

ConfigResult<void> copy_replacing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(ConfigError::io(ec));
  return {};
}

ConfigResult<void> backup_to(const fs::path& path, std::string_view suffix) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return {};
  if (ec) return fail(ConfigError::io(ec));
  return copy_replacing(path, with_suffix(path, suffix));
}

}  // namespace

std::string ConfigError::fmt() const {
  return (kind == Kind::Io ? "Config I/O error: " : "Config JSON error: ") + detail;
}

const std::string& LoadedConfig::language_code() const {
  if (const AppConfigRaw* c = current()) return c->language_code;
  return legacy()->language_code;
}

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }

FileCalls& system_file_calls() {
  static FileCalls calls;
  return calls;
}

fs::path config_file_path(const std::optional<fs::path>& override_path, const KnownFolders& folders) {
  if (override_path) return *override_path;
  fs::path base = folders.roaming_app_data().value_or(folders.profile().value_or(fs::path(".")));
  fs::path path = base / "OstrelManager" / "config.json";
  fs::path older = base / "OstrelDesk" / "config.json";
  std::error_code ec;
  // A file whose metadata cannot be read may still be there: never copy
  // over it.
  if (fs::status(path, ec).type() != fs::file_type::not_found) return path;
  if (fs::status(older, ec).type() == fs::file_type::not_found || ec) return path;
  // The older client's file, taken over once; a failure leaves the defaults.
  fs::create_directories(path.parent_path(), ec);
  if (!ec) fs::copy_file(older, path, fs::copy_options::none, ec);
  return path;
}

ConfigResult<LoadedConfig> parse_config_text(std::string_view bytes) {
  Result<JsonNode, JsonError> tree = parse_json(bytes);
  if (!tree) return fail(ConfigError::json(tree.error().to_string()));
  std::optional<std::int64_t> version = probe_schema_version(*tree);
  if (version && *version >= 1) {
    JsonReadResult<AppConfigRaw> config = AppConfigRaw::from_node(*tree);
    if (!config) return fail(ConfigError::json(locate_json_error(bytes, config.error()).to_string()));
    return LoadedConfig{std::move(config).value()};
  }
  JsonReadResult<LegacyAppConfigRaw> legacy = LegacyAppConfigRaw::from_node(*tree);
  if (!legacy) return fail(ConfigError::json(locate_json_error(bytes, legacy.error()).to_string()));
  return LoadedConfig{std::move(legacy).value()};
}

ConfigResult<LoadedConfig> load_config_file(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  // Only a file that is not there means "no configuration yet"; any other
  // failure must not let the defaults replace it later.
  if (status.type() == fs::file_type::not_found || (ec && is_missing(ec))) {
    return LoadedConfig{AppConfigRaw::defaults()};
  }
  if (ec) return fail(ConfigError::io(ec));
  std::string bytes;
  if (std::error_code read = read_whole_file(path, bytes)) return fail(ConfigError::io(read));
  return parse_config_text(bytes);
}

namespace {

// Copies `bytes` of the file at `path` to "<path><stem>.bak" (or
// "<stem>.2.bak", ...): an earlier copy is never replaced, and the same bytes
// kept earlier need no second copy.
ConfigResult<fs::path> keep_copy_aside(const fs::path& path, const std::string& bytes, std::string_view stem,
                                       FileCalls& calls) {
  std::error_code ec;
  for (unsigned n = 1;; ++n) {
    fs::path copy = with_suffix(path, std::string(stem) + (n == 1 ? "" : "." + std::to_string(n)) + ".bak");
    std::string earlier;
    if (fs::is_regular_file(fs::symlink_status(copy, ec)) && !read_whole_file(copy, earlier) && earlier == bytes)
      return copy;
    WriteOutcome written = write_durably(calls, copy, bytes, O_CREAT | O_EXCL);
    if (!written.error) return copy;
    if (written.created) calls.unlink(copy.c_str());
    if (!written.created && written.error == std::errc::file_exists && n < 100000) continue;
    return fail(ConfigError::io(written.error));
  }
}

// The file's bytes when it is a regular file; none when there is nothing a
// save could replace (a rename over a folder fails on its own).
ConfigResult<std::optional<std::string>> replaceable_file_bytes(const fs::path& path) {
  std::error_code ec;
  if (fs::status(path, ec).type() != fs::file_type::regular) return std::optional<std::string>();
  std::string bytes;
  if (std::error_code read = read_whole_file(path, bytes)) return fail(ConfigError::io(read));
  return std::optional<std::string>(std::move(bytes));
}

// What a save must keep before it replaces the file: one that does not load,
// and one of a newer program whose members this program would drop.
ConfigResult<std::optional<fs::path>> preserve_config_before_save(const fs::path& path, FileCalls& calls) {
  auto bytes = replaceable_file_bytes(path);
  if (!bytes) return bytes.failure();
  if (!*bytes) return std::optional<fs::path>();
  ConfigResult<LoadedConfig> loaded = parse_config_text(**bytes);
  std::string_view stem;
  if (!loaded) {
    stem = ".unreadable";
  } else if (is_newer_file_with_unknown_members(**bytes, *loaded)) {
    stem = ".newer";
  } else {
    return std::optional<fs::path>();
  }
  auto kept = keep_copy_aside(path, **bytes, stem, calls);
  if (!kept) return kept.failure();
  return std::optional<fs::path>(std::move(*kept));
}

}  // namespace

ConfigResult<std::optional<fs::path>> preserve_unreadable_config(const fs::path& path, FileCalls& calls) {
  auto bytes = replaceable_file_bytes(path);
  if (!bytes) return bytes.failure();
  if (!*bytes || parse_config_text(**bytes)) return std::optional<fs::path>();
  auto kept = keep_copy_aside(path, **bytes, ".unreadable", calls);
  if (!kept) return kept.failure();
  return std::optional<fs::path>(std::move(*kept));
}

void sweep_stale_config_temp_files(const fs::path& path) {
  sweep_leftover_temp_files(path.has_parent_path() ? path.parent_path() : fs::path("."));
}

ConfigResult<void> save_config_file(const fs::path& path, const AppConfigRaw& config, FileCalls& calls) {
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ConfigError::io(ec));
  sweep_leftover_temp_files(folder);

  std::string text = pretty_json(config.to_json());

  ConfigResult<std::optional<fs::path>> preserved = preserve_config_before_save(path, calls);
  if (!preserved) return preserved.failure();

  fs::path temp = folder / (std::string(kTempPrefix) + Uuid::random_v4().to_simple_string());
  WriteOutcome written = write_durably(calls, temp, text, O_CREAT | O_TRUNC);
  std::error_code failed = written.error;
  if (!failed && calls.rename(temp.c_str(), path.c_str()) != 0) failed = last_error();
  if (failed) {
    if (written.created) calls.unlink(temp.c_str());
    return fail(ConfigError::io(failed));
  }
  sync_folder(folder);
  return {};
}

ConfigResult<void> backup_config_before_import(const fs::path& path) { return backup_to(path, ".before-import.bak"); }

ConfigResult<void> backup_config_before_migration(const fs::path& path) { return backup_to(path, ".v0.bak"); }

ConfigUpgrade upgrade_loaded_config(const fs::path& path, const LoadedConfig& loaded, CredentialStore& store,
                                    FileCalls& calls) {
  ConfigUpgrade out;
  ConvertedConfig converted;
  if (const LegacyAppConfigRaw* legacy = loaded.legacy()) {
    (void)backup_config_before_migration(path);
    out.keychain_errors = take_over_legacy_secrets(*legacy, store);
    converted = migrate_legacy_config(*legacy);
  } else if (loaded.current()->schema_version < kCurrentSchemaVersion) {
    converted = upgrade_config_v1(*loaded.current());
  } else {
    out.config = *loaded.current();
    return out;
  }
  std::vector<KeychainError> moved = apply_cdn_key_moves(converted.cdn_key_moves, store);
  out.keychain_errors.insert(out.keychain_errors.end(), moved.begin(), moved.end());
  out.config = std::move(converted.config);
  out.converted = true;
  if (ConfigResult<void> saved = save_config_file(path, out.config, calls); !saved) out.save_error = saved.error();
  return out;
}

}  // namespace ostrel
