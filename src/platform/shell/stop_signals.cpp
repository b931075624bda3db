#include "platform/shell/stop_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace veltrane::shell {

namespace {

// The handler writes the signal's number; the destructor this byte, which is no signal.
constexpr char kQuit = 0;
constexpr int kTimedOut = -1;

// The handler may only write to the pipe.
std::atomic<int> g_signal_fd{-1};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

void on_signal(int signal) {
  int fd = g_signal_fd.load();
  if (fd < 0) return;
  int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  errno = saved;
}

// The next byte of the pipe: a signal's number, kQuit (also when the pipe closed), or kTimedOut
// when none came within `timeout` (negative: wait for ever).
int next_byte(int fd, int timeout_ms) {
  while (true) {
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return kTimedOut;
    char byte = kQuit;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? byte : kQuit;
  }
}

// Ends the process as the signal would have without our handler, so the parent sees the usual
// status.
[[noreturn]] void end_by(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

int milliseconds(std::chrono::milliseconds duration) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(duration.count(), 1 << 30));
}

void write_byte(int fd, char byte) {
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

StopSignals::Fd::~Fd() {
  if (value >= 0) ::close(value);
}

StopSignals::StopSignals(std::function<void()> stop, std::chrono::milliseconds grace) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_.value = fds[0];
  write_.value = fds[1];

  watcher_ = std::thread([fd = read_.value, stop = std::move(stop), grace = milliseconds(grace)] {
    const int signal = next_byte(fd, -1);
    if (signal == kQuit || signal == kTimedOut) return;
    stop();
    if (next_byte(fd, grace) == kQuit) return;
    end_by(signal);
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
