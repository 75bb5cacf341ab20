// Whole objects between a local file and the bucket, in one request each.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "core/common/digests.h"
#include "core/common/mime_type_detector.h"
#include "core/common/stale_files.h"
#include "core/common/text.h"
#include "core/common/uuid.h"
#include "core/storage/s3_client.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

constexpr std::size_t kHashPiece = 262144;

StorageError errno_error(int err) { return StorageError::io(std::error_code(err, std::generic_category())); }

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

StorageError beyond_limit(std::uint64_t max_bytes) {
  return StorageError::network("reply body larger than the limit of " + std::to_string(max_bytes) + " bytes");
}

// SHA-256 of the first `size` bytes of the open file, checking the cancel
// flag before every piece. With `keep`, the bytes stay there: the body is
// then sent from what was hashed, and the file is read once. A file that
// ends early fails then, as a kept body must have the length it was
// planned with.
StorageResult<std::string> hash_file(int fd, std::uint64_t size, const std::atomic<bool>* cancel,
                                     std::vector<std::uint8_t>* keep) {
  Sha256 hasher;
  std::vector<std::uint8_t> buffer;
  if (keep) {
    keep->resize(static_cast<std::size_t>(size));
  } else {
    buffer.resize(kHashPiece);
  }
  std::uint64_t done = 0;
  if (cancelled(cancel)) return fail(StorageError::cancelled());
  while (done < size) {
    std::uint8_t* into = keep ? keep->data() + done : buffer.data();
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kHashPiece));
    ssize_t n = ::read(fd, into, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    if (n == 0) {
      if (keep) return fail(StorageError::io("file changed during upload"));
      break;
    }
    hasher.update(std::span<const std::uint8_t>(into, static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
    if (cancelled(cancel)) return fail(StorageError::cancelled());
  }
  return hex_lower(hasher.finish());
}

StorageResult<void> write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

constexpr std::string_view kTempMarker = ".ostreldownload-";
constexpr std::size_t kTempDigits = 32;
// Where the file system cannot be asked: the limit of the common ones.
constexpr std::size_t kCommonNameMax = 255;

// The longest file name the folder's file system takes, in bytes.
std::size_t name_max_of(const std::filesystem::path& folder) {
  long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : kCommonNameMax;
}

// The temporary download file beside the target. Created exclusively and
// never through an existing link; removed on failure unless kept.
class TempDownload {
 public:
  static StorageResult<TempDownload> create(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    std::string name = download_temp_name(utf8_lossy(target.filename().string()), Uuid::random_v4().to_simple_string(),
                                          name_max_of(folder));
    TempDownload temp;
    temp.path_ = folder / name;
    temp.fd_ = ::open(temp.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (temp.fd_ < 0) return fail(errno_error(errno));
    return temp;
  }
  TempDownload(TempDownload&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), kept_(other.kept_) {
    other.kept_ = true;
  }
  TempDownload(const TempDownload&) = delete;
  TempDownload& operator=(const TempDownload&) = delete;
  TempDownload& operator=(TempDownload&&) = delete;
  ~TempDownload() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  StorageResult<void> close() {
    int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0) return fail(errno_error(errno));
    return {};
  }
  // One rename: the target is either the old file or the complete new one.
  StorageResult<void> replace(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno_error(errno));
    kept_ = true;
    return {};
  }

 private:
  TempDownload() = default;
  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

StorageResult<std::string> StorageClient::put_object_file(const BucketEntry& bucket, const Credentials& credentials,
                                                          const std::optional<std::string>& key,
                                                          const std::filesystem::path& path,
                                                          const ProgressCallback& progress,
                                                          const std::atomic<bool>* cancel,
                                                          std::uint64_t read_once_limit) const {
  std::string object_key = key ? *key : utf8_lossy(path.filename().string());

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(errno_error(err));
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  // Up to the limit the body is sent from the bytes hashed, so it always
  // matches its signature; a larger file is read twice rather than held.
  const bool read_once = size <= read_once_limit;
  std::vector<std::uint8_t> bytes;
  auto hash = hash_file(fd, size, cancel, read_once ? &bytes : nullptr);
  ::close(fd);
  if (!hash) return hash.failure();

  auto url = object_url(bucket, object_key);
  if (!url) return url.failure();
  RequestBody to_send = BodyFileRange{path, 0, size};
  if (read_once) to_send = BodyBytes{std::move(bytes)};
  auto request = StorageRequest::make_signed_with_hash("PUT", *url, bucket, credentials, std::move(to_send), *hash,
                                                       upload_content_type(path), {});
  if (!request) return request.failure();
  auto response = execute(*request, TransferControl{progress, cancel});
  if (!response) return response.failure();
  auto body = check_response(std::move(*response), true);
  if (!body) return body.failure();
  return object_key;
}

std::optional<StorageError> StorageClient::check_download_head(StorageResponse& response) const {
  if (!response.succeeded()) {
    // The error body only names the failure: its first bytes are enough,
    // and one that cannot be read counts as empty.
    auto body = read_reply_body(response, kMaxErrorReplyInMemory, BeyondLimit::Cut);
    return request_failed(response, body ? *body : std::vector<std::uint8_t>());
  }
  if (request_log_) {
    log("← " + std::to_string(response.status) + " [" + std::to_string(elapsed_ms(response.started)) + "ms] " +
        header_summary(response.headers));
  }
  return std::nullopt;
}

StorageResult<void> StorageClient::download_object(const BucketEntry& bucket, const Credentials& credentials,
                                                   std::string_view key, const std::filesystem::path& target,
                                                   const ProgressCallback& progress, const std::atomic<bool>* cancel,
                                                   std::uint64_t max_bytes) const {
  auto url = object_url(bucket, key);
  if (!url) return url.failure();
  auto request = StorageRequest::make_signed("GET", *url, bucket.region, credentials, {}, std::nullopt, {});
  if (!request) return request.failure();
  auto sent = execute(*request, TransferControl::none());
  if (!sent) return sent.failure();
  StorageResponse response = std::move(*sent);

  if (auto refused = check_download_head(response)) return fail(std::move(*refused));
  if (response.content_length && *response.content_length > max_bytes) return fail(beyond_limit(max_bytes));
  return stream_body_to_file(response, target, max_bytes, progress, cancel);
}

StorageResult<std::uint64_t> StorageClient::download_url(std::string_view url, const std::filesystem::path& target,
                                                         std::uint64_t max_bytes, const ProgressCallback& progress,
                                                         const std::atomic<bool>* cancel) const {
  StorageRequest request;
  request.method = "GET";
  request.url = std::string(url);
  auto sent = execute(request, TransferControl::none());
  if (!sent) return sent.failure();
  StorageResponse response = std::move(*sent);
  if (auto refused = check_download_head(response)) return fail(std::move(*refused));
  // An announced length past the limit is refused before a byte is read.
  if (response.content_length && *response.content_length > max_bytes) return fail(beyond_limit(max_bytes));
  std::uint64_t received = 0;
  auto done = stream_body_to_file(
      response, target, max_bytes,
      [&](std::uint64_t n) {
        received = n;
        if (progress) progress(n);
      },
      cancel);
  if (!done) return done.failure();
  return received;
}

StorageResult<void> StorageClient::stream_body_to_file(StorageResponse& response, const std::filesystem::path& target,
                                                       std::uint64_t max_bytes, const ProgressCallback& progress,
                                                       const std::atomic<bool>* cancel) const {
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return fail(StorageError::io(ec));
  }
  auto created = TempDownload::create(target);
  if (!created) return created.failure();
  TempDownload temp = std::move(*created);

  // Each piece goes from curl's receive buffer to the file, copied nowhere
  // else on the way.
  std::uint64_t total = 0;
  std::uint64_t reported = 0;
  if (cancelled(cancel)) return fail(StorageError::cancelled());
  auto drained = response.body->drain(
      [&](std::span<const std::uint8_t> piece) -> StorageResult<void> {
        // Past the limit the transfer stops; dropping the reply closes its
        // connection and the temporary file goes with `temp`.
        if (piece.size() > max_bytes - total) return fail(beyond_limit(max_bytes));
        auto written = write_all(temp.fd(), piece);
        if (!written) return written;
        total += piece.size();
        if (total - reported >= kProgressStep) {
          reported = total;
          if (progress) progress(total);
        }
        if (cancelled(cancel)) return fail(StorageError::cancelled());
        return {};
      },
      cancel);
  if (!drained) return drained;
  // The transport already fails a body cut short; this guards the promise
  // that a download is never complete with fewer bytes than announced.
  if (response.content_length && total != *response.content_length) {
    return fail(StorageError::network("reply body ended after " + std::to_string(total) + " of " +
                                      std::to_string(*response.content_length) + " bytes"));
  }
  response.body.reset();
  if (progress) progress(total);
  auto closed = temp.close();
  if (!closed) return closed;
  return temp.replace(target);
}

std::string download_temp_name(std::string_view file_name, std::string_view hex, std::size_t name_max) {
  const std::size_t fixed = 1 + kTempMarker.size() + hex.size();
  std::size_t keep = file_name.size();
  if (fixed + keep > name_max) {
    keep = name_max > fixed ? name_max - fixed : 0;
    // Back to the first byte of a sequence: the cut name stays valid UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(file_name[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name = ".";
  name.append(file_name.substr(0, keep));
  name.append(kTempMarker);
  name.append(hex);
  return name;
}

bool is_download_temp_name(std::string_view name) {
  if (name.size() < 1 + kTempMarker.size() + kTempDigits || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTempMarker.size() - kTempDigits);
  return tail.starts_with(kTempMarker) && is_lower_hex(tail.substr(kTempMarker.size()));
}

void remove_stale_download_files(const std::filesystem::path& folder) {
  remove_stale_files(folder, is_download_temp_name, kStaleDownloadAge);
}

LocalFileInfo local_file_size(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  LocalFileInfo info;
  info.size = size;
  auto modified = std::filesystem::last_write_time(path, ec);
  if (!ec) info.modified = modified;
  return info;
}

}  // namespace ostrel
