#pragma once

// Turns SIGINT and SIGTERM into a clean stop: whichever thread the signal lands on, a watcher
// thread runs the stop function outside the signal handler. When the orderly stop has not ended
// within the grace (a command holding the main loop never lets it run), or a second signal
// comes, the process ends by the signal itself. One instance at a time.

#include <chrono>
#include <functional>
#include <thread>

namespace veltrane::shell {

// Long enough for a stop that tears down an idle program, short enough that the user who asked
// for the end does not wait for it.
inline constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(3);

class StopSignals {
 public:
  explicit StopSignals(std::function<void()> stop, std::chrono::milliseconds grace = kStopGrace);
  ~StopSignals();  // the orderly stop is over; restores the previous handlers
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct Fd {
    int value = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
  };

  Fd read_;
  Fd write_;
  std::thread watcher_;
};

}  // namespace veltrane::shell
