#pragma once

// The headless main thread: a queue of tasks run in order on the thread that calls run().

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace veltrane::shell {

class MainLoop {
 public:
  // Safe from any thread; a task posted after stop() never runs.
  void post(std::function<void()> task);
  // Runs tasks until stop(); the tasks still queued then are dropped.
  void run();
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
};

}  // namespace veltrane::shell
