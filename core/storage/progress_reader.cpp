/*
 * Streams a request body to the HTTP client, either from a span of memory or from a byte range of
 * a local file, while counting the bytes and passing progress to a callback in steps. for_body
 * chooses the mode: the memory mode uses bytes_ and position_, and the file mode uses fd_ at
 * file_offset_ with remaining_. read checks the cancel flag, fills the caller's buffer and then
 * hands the count to report. rewind moves either mode back so a body can be resent. The file
 * descriptor belongs to one reader at a time; it moves with the reader and is closed by the
 * destructor or when another reader is assigned over it.
 */
#include "core/storage/progress_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace ostrel {

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

// fd_ keeps its default of -1, so read takes the memory branch; the body length is the span's
// size.
ProgressReader::ProgressReader(std::span<const std::uint8_t> bytes, ProgressCallback progress,
                               const std::atomic<bool>* cancel)
    : bytes_(bytes), expected_total_(bytes.size()), progress_(std::move(progress)), cancel_(cancel) {}

StorageResult<ProgressReader> ProgressReader::open_file(const BodyFileRange& range, ProgressCallback progress,
                                                        const std::atomic<bool>* cancel) {
  // A failed open is returned as an Io error; no reader exists yet, so nothing leaks.
  int fd = ::open(range.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(StorageError::io(errno_text(errno)));
  // Reads after this are sequential, so this single seek places every later read inside the range.
  if (::lseek(fd, static_cast<off_t>(range.offset), SEEK_SET) < 0) {
    // errno is saved first because close may overwrite it before the message is built.
    int err = errno;
    ::close(fd);
    return fail(StorageError::io(errno_text(err)));
  }
  ProgressReader reader;
  reader.fd_ = fd;
  reader.file_offset_ = range.offset;
  // The file's real size is not consulted: remaining_ and expected_total_ both come from
  // range.length.
  reader.remaining_ = range.length;
  reader.expected_total_ = range.length;
  reader.progress_ = std::move(progress);
  reader.cancel_ = cancel;
  return reader;
}

StorageResult<ProgressReader> ProgressReader::for_body(const RequestBody& body, ProgressCallback progress,
                                                       const std::atomic<bool>* cancel) {
  if (const auto* file = std::get_if<BodyFileRange>(&body)) return open_file(*file, std::move(progress), cancel);
  std::span<const std::uint8_t> bytes;
  // A body that is neither a file range nor BodyBytes keeps the empty span, so its reader ends at
  // the first read.
  if (const auto* b = std::get_if<BodyBytes>(&body)) bytes = b->bytes;
  return ProgressReader(bytes, std::move(progress), cancel);
}

// Members start at their defaults (fd_ = -1), so the assignment below has no descriptor of its own
// to close.
ProgressReader::ProgressReader(ProgressReader&& other) noexcept { *this = std::move(other); }

ProgressReader& ProgressReader::operator=(ProgressReader&& other) noexcept {
  if (this == &other) return *this;
  // Any descriptor this reader already holds is released before it takes over the other's.
  if (fd_ >= 0) ::close(fd_);
  bytes_ = other.bytes_;
  position_ = other.position_;
  // The source is left with -1, so only one destructor closes the descriptor.
  fd_ = std::exchange(other.fd_, -1);
  file_offset_ = other.file_offset_;
  remaining_ = other.remaining_;
  total_read_ = other.total_read_;
  last_reported_ = other.last_reported_;
  expected_total_ = other.expected_total_;
  progress_ = std::move(other.progress_);
  cancel_ = other.cancel_;
  return *this;
}

ProgressReader::~ProgressReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, ProgressReadError> ProgressReader::read(std::span<std::uint8_t> out) {
  // The flag is checked before every call, even at the end of the body, so a cancelled upload
  // stops on its next read.
  if (cancel_requested()) return fail(ProgressReadError{true, "cancelled"});
  std::size_t k = 0;
  if (fd_ >= 0) {
    if (remaining_ > 0 && !out.empty()) {
      // Clamped to the range: with out.size() 65536 and remaining_ 1000, want is 1000 and bytes
      // past the range are never read.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining_));
      ssize_t n;
      do {
        n = ::read(fd_, out.data(), want);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return fail(ProgressReadError{false, errno_text(errno)});
      // A file that shrank since its length was taken would leave the
      // announced Content-Length unfulfilled and the server waiting.
      if (n == 0) return fail(ProgressReadError{false, "file ended before the announced body length"});
      k = static_cast<std::size_t>(n);
      remaining_ -= k;
    }
  } else {
    // At the end position_ equals the size, so k is 0 and the call signals the end of the body.
    k = std::min(out.size(), bytes_.size() - position_);
    std::copy_n(bytes_.data() + position_, k, out.data());
    position_ += k;
  }
  // Zero-byte reads are reported too, so an empty body still produces one progress call.
  report(k);
  return k;
}

void ProgressReader::report(std::size_t k) {
  total_read_ += k;
  // With kProgressStep 262144 and reads of 65536, the fourth read reports 262144; the final
  // partial step is caught by at_end.
  bool step = total_read_ - last_reported_ >= kProgressStep;
  bool at_end = total_read_ == expected_total_ && total_read_ != last_reported_;
  bool empty_body = k == 0 && expected_total_ == 0;
  if (!(step || at_end || empty_body)) return;
  last_reported_ = total_read_;
  if (progress_) progress_(total_read_);
}

// Only offsets within the body are accepted; the file mode seeks absolutely, so earlier reads do
// not matter.
bool ProgressReader::rewind(std::uint64_t position) {
  if (position > expected_total_) return false;
  if (fd_ >= 0) {
    if (::lseek(fd_, static_cast<off_t>(file_offset_ + position), SEEK_SET) < 0) return false;
    remaining_ = expected_total_ - position;
  } else {
    position_ = static_cast<std::size_t>(position);
  }
  total_read_ = position;
  // Lowering last_reported_ to the new position keeps total_read_ - last_reported_ from wrapping
  // in report, and progress resumes from there.
  last_reported_ = std::min(last_reported_, position);
  return true;
}

}  // namespace ostrel
