#pragma once

// A pool of worker threads that never starves: a task that finds no idle worker gets a new one,
// so any number of tasks may run at once. Idle workers linger briefly for reuse, then exit.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace veltrane::app {

class TaskPool {
 public:
  explicit TaskPool(std::chrono::milliseconds linger = std::chrono::seconds(30));
  // Workers still busy finish on their own; jobs end with the process, not with the pool.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  struct Shared;
  static void work(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace veltrane::app
