#pragma once
// Small fixtures of the storage tests: a scratch folder, random contents and
// a TCP listener that accepts connections into its backlog but never reads or
// answers.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>
#include <string_view>

namespace ostrel::testing {

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write_file(std::string_view name, std::string_view content) const;
  static std::string read_file(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

// `n` random bytes, for contents no compression or coincidence makes easy.
std::string random_text(std::size_t n);

// What a loopback connection can carry beyond the bytes its reader took:
// the sender's send buffer, the reader's receive buffer (their largest sizes
// in /proc/sys/net/ipv4/tcp_wmem and tcp_rmem) and a few MiB in flight.
std::size_t socket_buffer_slack();

// Binds the socket `fd` to a free port on 127.0.0.1 and listens on it with
// `backlog`; the port. Throws std::runtime_error(`what`) when refused.
int listen_on_loopback(int fd, int backlog, const char* what);

// Connections complete (the kernel accepts them) but nothing is ever read,
// so a sender stalls once the socket buffers are full and no reply comes.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return "http://localhost:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Moves the access and modification times of `path` (not of what a link
// points at) `age` into the past; false when the system refuses.
bool age_entry(const std::filesystem::path& path, std::chrono::seconds age);

// A listener whose accept queue is full: new connections are never
// completed, so a client waits in its connect phase.
class UnansweredListener {
 public:
  UnansweredListener();
  ~UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;

  std::string endpoint() const { return "http://localhost:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace ostrel::testing
