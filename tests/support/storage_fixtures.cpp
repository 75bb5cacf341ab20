/*
 * Test fixtures built on POSIX calls: a temporary folder removed on destruction, back-dating of
 * file times, and two loopback TCP listeners. SilentListener never reads from its connections, and
 * UnansweredListener fills its accept queue. Both listeners bind through listen_on_loopback, which
 * lets the kernel pick a free port and reports it back. socket_buffer_slack estimates how much a
 * sender can push before stalling, from the kernel's TCP buffer maxima.
 */
#include "tests/support/storage_fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/common/digests.h"

namespace ostrel::testing {

namespace {

// The third figure of tcp_rmem or tcp_wmem: the most a socket's buffer grows to.
std::size_t tcp_buffer_max(const char* file) {
  std::ifstream in(file);
  std::size_t low = 0, initial = 0, high = 0;
  // Example: a file reading "4096 131072 6291456" gives 6291456; a missing or short file gives 32
  // MiB instead.
  if (!(in >> low >> initial >> high)) return std::size_t{32} << 20;  // a generous guess where /proc does not say
  return high;
}

sockaddr_in loopback_address(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

int listen_on_loopback(int fd, int backlog, const char* what) {
  // Port 0 lets the kernel choose a free port; getsockname then reads back which one it chose.
  sockaddr_in addr = loopback_address(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0)
    throw std::runtime_error(what);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

std::string random_text(std::size_t n) {
  auto bytes = random_bytes(n);
  return std::string(bytes.begin(), bytes.end());
}

std::size_t socket_buffer_slack() {
  // Example: maxima of 6291456 and 4194304 give 6291456 + 4194304 + 4194304 = 14680064 bytes.
  return tcp_buffer_max("/proc/sys/net/ipv4/tcp_rmem") + tcp_buffer_max("/proc/sys/net/ipv4/tcp_wmem") +
         (std::size_t{4} << 20);
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-storage-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so path_ is set only after it succeeds and
  // holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write_file(std::string_view name, std::string_view content) const {
  auto p = path_ / name;
  std::ofstream out(p, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string ScratchDir::read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool age_entry(const std::filesystem::path& path, std::chrono::seconds age) {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  // Both the access and the modification time are set to now minus age, and AT_SYMLINK_NOFOLLOW
  // changes a link itself.
  now.tv_sec -= static_cast<time_t>(age.count());
  struct timespec times[2] = {now, now};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;  // keep the receive buffer small so senders stall soon
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  port_ = listen_on_loopback(fd_, 16, "listener failed");
}

SilentListener::~SilentListener() { ::close(fd_); }

UnansweredListener::UnansweredListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Backlog 0 asks for the shortest queue, so the three filler connections below can fill it.
  port_ = listen_on_loopback(fd_, 0, "listener failed");
  const sockaddr_in addr = loopback_address(port_);
  // Connections nobody accepts fill the queue; the kernel then drops every
  // further connection request unanswered.
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, so connect returns at once instead of waiting on a queue that may already be
    // full.
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    fillers_.push_back(c);
  }
  ::usleep(100000);
}

UnansweredListener::~UnansweredListener() {
  for (int c : fillers_) ::close(c);
  ::close(fd_);
}

}  // namespace ostrel::testing
