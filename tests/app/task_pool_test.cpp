#include "app/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/patience.hpp"

namespace veltrane::app {
namespace {

TEST(TaskPool, BlockedTasksNeverStarveLaterOnes) {
  TaskPool pool;
  constexpr int kTasks = 40;
  // Shared with the tasks, which may still be leaving `release.wait()` when the test ends.
  struct Shared {
    std::atomic<int> started = 0;
    std::latch release{1};
  };
  const auto shared = std::make_shared<Shared>();
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn([shared] {
      ++shared->started;
      shared->release.wait();
    });
  }
  // Every task runs at once, each on its own worker, though none has finished.
  auto deadline = std::chrono::steady_clock::now() + test_support::patient(std::chrono::seconds(5));
  while (shared->started < kTasks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(shared->started, kTasks);
  shared->release.count_down();
}

// Made by the first task a worker thread runs; says when that thread ends.
struct ThreadEnd {
  std::promise<void> ended;
  ~ThreadEnd() { ended.set_value(); }
};

TEST(TaskPool, IdleWorkersAreReusedAndLeaveAfterLingering) {
  TaskPool pool(std::chrono::milliseconds(100));
  std::atomic<int> done = 0;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::future<void>> ends;
  for (int i = 0; i < 5; ++i) {
    pool.spawn([&] {
      thread_local ThreadEnd end;
      {
        std::lock_guard lock(mutex);
        if (threads.insert(std::this_thread::get_id()).second)
          ends.push_back(end.ended.get_future());
      }
      ++done;
    });
    while (done <= i)
      std::this_thread::yield();
    // Let the worker go back to waiting before the next task arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads.size(), 1u);
  for (auto& end : ends)
    EXPECT_EQ(end.wait_for(test_support::patient(std::chrono::seconds(5))),
              std::future_status::ready);
}

}  // namespace
}  // namespace veltrane::app
