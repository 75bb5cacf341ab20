// Cold start in demo mode: from exec of the program to its first painted
// window. Run under an X server (bench/shell_bench.sh starts Xvfb). The
// program is this binary in its child role, started afresh for every run:
// the parent notes the time before posix_spawn, the child prints the
// monotonic time once its window has painted and quits.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/views/startup.h"
#include "bench/bench_timing.h"

extern char** environ;

namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int child(int argc, char** argv) {
  ostrel::StartupHooks hooks;
  hooks.on_first_paint = [] {
    std::printf("%lld\n", static_cast<long long>(monotonic_ns()));
    std::fflush(stdout);
    QCoreApplication::quit();
  };
  return ostrel::run_program(argc, argv, hooks);
}

// One start; the seconds from spawn to the first paint, or a negative value.
double one_start(const char* self, const std::filesystem::path& scratch) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0 ||
        entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("OSTRELMANAGER_DEMO=", 0) == 0)
      continue;
    env_text.push_back(entry);
  }
  env_text.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  env_text.push_back("TMPDIR=" + (scratch / "tmp").string());
  env_text.push_back("XDG_RUNTIME_DIR=" + (scratch / "runtime").string());
  env_text.push_back("OSTRELMANAGER_DEMO=1");
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char role[] = "--child";
  char* args[] = {const_cast<char*>(self), role, nullptr};

  const std::int64_t started = monotonic_ns();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  char buffer[64];
  ssize_t n = 0;
  // A start that never paints must not hang the bench: give up after 30 s.
  const std::int64_t deadline = started + 30'000'000'000LL;
  for (;;) {
    const std::int64_t left_ms = (deadline - monotonic_ns()) / 1'000'000;
    pollfd ready{out[0], POLLIN, 0};
    if (left_ms <= 0 || poll(&ready, 1, static_cast<int>(left_ms)) <= 0) {
      kill(pid, SIGKILL);
      text.clear();
      break;
    }
    if ((n = read(out[0], buffer, sizeof buffer)) <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (text.empty()) return -1;
  return static_cast<double>(std::strtoll(text.c_str(), nullptr, 10) - started) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_shell_start: needs an X server (run bench/shell_bench.sh)\n");
    return 2;
  }
  const auto scratch = std::filesystem::temp_directory_path() / ("ostrel-start-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / "config");
  std::filesystem::create_directories(scratch / "tmp");
  std::filesystem::create_directories(scratch / "runtime");
  chmod((scratch / "runtime").c_str(), 0700);
  const char* self = "/proc/self/exe";
  char path[4096];
  const ssize_t len = readlink(self, path, sizeof path - 1);
  if (len <= 0) return 1;
  path[len] = '\0';

  const double first = one_start(path, scratch);
  std::vector<double> runs;
  for (int i = 0; i < 10; ++i) runs.push_back(one_start(path, scratch));
  std::filesystem::remove_all(scratch);
  if (first < 0 || std::any_of(runs.begin(), runs.end(), [](double r) { return r < 0; })) {
    std::fprintf(stderr, "bench_shell_start: a start did not paint its window\n");
    return 1;
  }
  const double median = ostrel::bench::median(runs);
  std::printf("cold start to first paint, demo mode, first run: %.3f s (goal < 0.5 s)\n", first);
  std::printf("cold start to first paint, demo mode, median of 10: %.3f s (goal < 0.5 s)\n", median);
  return 0;
}
