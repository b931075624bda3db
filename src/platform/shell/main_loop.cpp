#include "platform/shell/main_loop.hpp"

#include <cstdio>
#include <exception>

namespace veltrane::shell {

void MainLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void MainLoop::run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      if (stopped_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // One failing task must not take the main thread, and every later call, with it.
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "shell: a main-thread task failed: %s\n", error.what());
    }
  }
}

void MainLoop::stop() {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
}

}  // namespace veltrane::shell
