#pragma once

// Turns SIGINT and SIGTERM into a clean stop: whichever thread the signal lands on, a watcher
// thread runs the stop function outside the signal handler. One instance at a time.

#include <functional>
#include <thread>

namespace veltrane::shell {

class StopSignals {
 public:
  explicit StopSignals(std::function<void()> stop);
  ~StopSignals();  // restores the previous handlers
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
