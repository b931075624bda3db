#pragma once

// Seams for work that must not hold a task's worker: where whole blocking steps run, and how a
// task waits. Tests inject their own to keep waits short.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace veltrane {

// Runs `work` on some thread other than the caller's; it returns at once.
using BlockingRunner = std::function<void(std::function<void()> work)>;
// Waits for the given time.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// A thread of its own for each piece of work, detached.
void run_on_own_thread(std::function<void()> work);
void system_sleep(std::chrono::milliseconds duration);

// Tasks handed to a runner one at a time as they come, and waited for together. A task the
// runner drops unrun, or cannot take, runs on the waiting thread; an exception a task throws is
// thrown again by wait() once every task has ended. The group outlives its handed tasks: going
// out of scope, it waits for those still running and leaves the dropped ones unrun.
class TaskGroup {
 public:
  explicit TaskGroup(BlockingRunner run);
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void add(std::function<void()> task);
  // Returns once every task added so far has ended; the group may then take more.
  void wait();

 private:
  struct Shared;
  struct Handed;
  BlockingRunner run_;
  std::shared_ptr<Shared> shared_;
};

// How many parts of at least `smallest` items each `items` may be cut into, one per core at most.
std::size_t parallel_parts(std::size_t items, std::size_t smallest);
// Runs `part` for each number below `parts`: the first on the caller's thread, the others on
// threads of their own; returns once every part has ended, throwing again what one threw.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace veltrane
