#include "platform/shell/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace veltrane::shell {

namespace {

constexpr char kSignalled = 's';
constexpr char kQuit = 'q';

// The handler may only write to the pipe.
std::atomic<int> g_signal_fd{-1};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

void on_signal(int) {
  int fd = g_signal_fd.load();
  if (fd < 0) return;
  int saved = errno;
  [[maybe_unused]] auto written = ::write(fd, &kSignalled, 1);
  errno = saved;
}

void write_byte(int fd, char byte) {
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

StopSignals::Fd::~Fd() {
  if (value >= 0) ::close(value);
}

StopSignals::StopSignals(std::function<void()> stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_.value = fds[0];
  write_.value = fds[1];

  watcher_ = std::thread([fd = read_.value, stop = std::move(stop)] {
    char byte = 0;
    while (true) {
      ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kQuit) return;
      stop();
    }
  });

  g_signal_fd.store(write_.value);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
}

StopSignals::~StopSignals() {
  if (!watcher_.joinable()) return;
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  g_signal_fd.store(-1);
  write_byte(write_.value, kQuit);
  watcher_.join();
}

}  // namespace veltrane::shell
