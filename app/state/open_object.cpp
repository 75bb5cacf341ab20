// Opening an object with the desktop: the first selected object is
// downloaded again into its bucket's temporary folder and handed to the
// desktop's opener; a double click selects the row first.

#include "app/state/open_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/state/temp_folders.h"
#include "core/common/local_path.h"
#include "core/common/object_keys.h"
#include "core/common/text.h"

namespace ostrel {

namespace {

// What the desktop runs rather than shows. Kept short: these are the types
// a Linux desktop starts, or hands to an interpreter, on a double click.
constexpr std::array<std::string_view, 9> kRunsProgramExtensions = {
    ".desktop", ".sh", ".exe", ".appimage", ".run", ".bin", ".jar", ".py", ".pl"};

std::string errno_text(int err) { return error_text(StorageError::io(std::error_code(err, std::generic_category()))); }

// The downloaded file, checked through one descriptor so what is checked
// is what is handed over: a plain file, made 0600 (never executable), and
// not a script. Returns the text to show, or nothing when it may be opened.
std::optional<std::string> check_downloaded(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno_text(errno);
  std::optional<std::string> refused;
  struct stat st {};
  char head[2] = {};
  ssize_t got = 0;
  if (::fstat(fd, &st) != 0) {
    refused = errno_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = error_text(StorageError::io(t_args("downloaded_not_plain_file", {path.string()})));
  } else if (::fchmod(fd, 0600) != 0) {
    refused = errno_text(errno);
  } else {
    do {
      got = ::read(fd, head, sizeof head);
    } while (got < 0 && errno == EINTR);
    if (got < 0) refused = errno_text(errno);
  }
  ::close(fd);
  if (refused) return refused;
  if (opening_runs_program_by_content(std::string_view(head, static_cast<std::size_t>(got))))
    return t("open_would_run_program");
  return std::nullopt;
}

}  // namespace

bool opening_runs_program_by_name(std::string_view file_name) {
  const std::string lower = ascii_lower(file_name);
  return std::any_of(kRunsProgramExtensions.begin(), kRunsProgramExtensions.end(),
                     [&lower](std::string_view extension) { return lower.ends_with(extension); });
}

bool opening_runs_program_by_content(std::string_view first_bytes) { return first_bytes.starts_with("#!"); }

Result<std::string, std::string> download_for_open(StorageService& service, const std::filesystem::path& system_temp,
                                                   const std::string& key, const BucketEntry& bucket,
                                                   const Credentials& credentials) {
  auto dir = prepare_temp_bucket_dir(system_temp, bucket.id);
  if (!dir) return fail(error_text(dir.error()));
  const std::string name = file_name_of_key(key);
  auto target = safe_local_path(*dir, name);
  if (!target) return fail(error_text(target.error()));
  // Refused before anything is fetched: the name alone decides.
  if (opening_runs_program_by_name(name)) return fail(t("open_would_run_program"));

  static const std::atomic<bool> kNeverCancelled{false};
  auto downloaded = service.download_object(bucket, credentials, key, *target, {}, &kNeverCancelled);
  if (!downloaded) return fail(error_text(downloaded.error()));
  if (auto refused = check_downloaded(*target)) return fail(std::move(*refused));
  return target->string();
}

void AppState::open_object() {
  if (!current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  auto objects_now = selected_objects();
  if (objects_now.empty()) return;
  const std::string key = objects_now.front().key;

  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(std::move(credentials).error(), false);
    return;
  }
  run_busy_operation(
      "status_opening",
      [service = storage, system_temp = system_temp_dir, key, bucket = *bucket, credentials = *credentials] {
        return download_for_open(*service, system_temp, key, bucket, credentials);
      },
      [this, key, bucket_name = bucket->bucket_name](Result<std::string, std::string> result) {
        finish_open_object(key, bucket_name, std::move(result));
      });
}

void AppState::select_and_open_object(std::string key) {
  select_keys({std::move(key)});
  open_object();
}

void AppState::finish_open_object(const std::string& key, const std::string& bucket_name,
                                  Result<std::string, std::string> result) {
  if (!result) {
    toast(std::move(result).error(), false);
    notify();
    return;
  }
  // A finished download is opened whatever was selected meanwhile.
  if (shell) {
    shell->open_path(*result, [this, owner = token(), name = file_name_of_key(key)] {
      if (!owner.alive()) return;
      toast(t_args("open_no_program", {name}), false);
      notify();
    });
  }
  record_history(t("open"), key, bucket_name, true, std::nullopt, std::nullopt);
  notify();
}

}  // namespace ostrel
