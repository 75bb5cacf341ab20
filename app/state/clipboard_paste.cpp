// Clipboard paste: files copied in the file manager, "file://" lines of a
// text, an image or a plain text, uploaded into the current bucket and
// prefix. Images and texts are first written to a file of their own in our
// paste folder.

#include "app/state/clipboard_paste.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <type_traits>
#include <variant>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/state/temp_folders.h"
#include "core/common/text.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileUrlScheme = "file://";
// Far more pastes than fit one second; a bound so a folder full of our own
// names cannot keep the UI thread looping.
constexpr int kMaxNameAttempts = 10000;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool write_all(int fd, const std::vector<std::uint8_t>& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// "%Y-%m-%d %H%M%S" of a local time.
std::string paste_time_text(Clock::LocalTime local) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(local);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{secs - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

std::optional<fs::path> file_url_path(std::string_view line) {
  if (!line.starts_with(kFileUrlScheme)) return std::nullopt;
  return fs::path(utf8_lossy(percent_decoded(line.substr(kFileUrlScheme.size()))));
}

std::string_view clipboard_image_extension(ClipboardImageFormat format) {
  switch (format) {
    case ClipboardImageFormat::Jpeg:
      return "jpg";
    case ClipboardImageFormat::WebP:
      return "webp";
    case ClipboardImageFormat::Gif:
      return "gif";
    case ClipboardImageFormat::Bmp:
      return "bmp";
    case ClipboardImageFormat::Tiff:
      return "tiff";
    case ClipboardImageFormat::Png:
    case ClipboardImageFormat::Svg:
    case ClipboardImageFormat::Ico:
    case ClipboardImageFormat::Pnm:
      break;
  }
  return "png";
}

StorageResult<fs::path> write_new_file(const fs::path& folder, std::string_view stem, std::string_view extension,
                                       const std::vector<std::uint8_t>& data) {
  const std::string suffix = extension.empty() ? std::string() : "." + std::string(extension);
  for (int n = 1; n <= kMaxNameAttempts; ++n) {
    std::string name(stem);
    if (n > 1) name += " " + std::to_string(n);
    const fs::path path = folder / (name + suffix);
    // O_EXCL: an existing file (an earlier paste's) or a planted link is
    // never written through; the next name is tried instead.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(StorageError::io(std::error_code(errno, std::generic_category())));
    }
    bool ok = write_all(fd, data);
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      failure = errno;
    }
    if (!ok) {
      // No half-written paste is left behind to be picked up later.
      ::unlink(path.c_str());
      return fail(StorageError::io(std::error_code(failure, std::generic_category())));
    }
    return path;
  }
  return fail(StorageError::io("no free file name in " + folder.string()));
}

void AppState::paste_from_clipboard() {
  if (!current_bucket || !find_bucket(*current_bucket) || !clipboard) return;
  auto entries = clipboard->read();
  if (!entries) return;

  std::vector<fs::path> paths;
  std::optional<ClipboardImage> image;
  std::optional<std::string> text;
  for (auto& entry : *entries) {
    std::visit(
        [&](auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::vector<fs::path>>) {
            paths.insert(paths.end(), value.begin(), value.end());
          } else if constexpr (std::is_same_v<T, ClipboardImage>) {
            image = std::move(value);
          } else {
            text = value;
            std::string_view rest = value;
            while (!rest.empty()) {
              const std::size_t end = rest.find('\n');
              std::string_view line = rest.substr(0, end);
              rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
              if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
              auto path = file_url_path(line);
              if (!path) continue;
              std::error_code ec;
              if (fs::exists(fs::status(*path, ec)) && !ec) paths.push_back(std::move(*path));
            }
          }
        },
        entry);
  }

  if (!paths.empty()) {
    upload_paths(std::move(paths), UploadConflictPolicy::Ask);
  } else if (image) {
    upload_clipboard_content(image->bytes, clipboard_image_extension(image->format));
  } else if (text && !text->empty()) {
    upload_clipboard_content(std::vector<std::uint8_t>(text->begin(), text->end()), "txt");
  }
}

void AppState::upload_clipboard_content(const std::vector<std::uint8_t>& data, std::string_view extension) {
  // Our own checked per-user folder, not a world-shared one: nobody else can
  // plant a file or a link where the paste is written.
  const fs::path root = user_temp_root(system_temp_dir);
  auto folder = ensure_private_dir(root, root / kPasteFolderName);
  if (!folder) {
    toast(folder.error().message(), false);
    return;
  }
  const std::string stem = t("clipboard_file") + " " + paste_time_text(executor_.clock().local_now());
  auto written = write_new_file(*folder, stem, extension, data);
  if (!written) {
    toast(written.error().message(), false);
    return;
  }
  upload_paths({*written}, UploadConflictPolicy::AutoRename);
}

}  // namespace ostrel
