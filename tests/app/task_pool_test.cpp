#include "app/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "support/patience.hpp"

namespace veltrane::app {
namespace {

TEST(TaskPool, BlockedTasksNeverStarveLaterOnes) {
  TaskPool pool;
  constexpr int kTasks = 40;
  std::atomic<int> started = 0;
  std::latch release(1);
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn([&] {
      ++started;
      release.wait();
    });
  }
  // Every task runs at once, each on its own worker, though none has finished.
  auto deadline = std::chrono::steady_clock::now() + test_support::patient(std::chrono::seconds(5));
  while (started < kTasks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(started, kTasks);
  release.count_down();
}

TEST(TaskPool, IdleWorkersAreReusedAndLeaveAfterLingering) {
  TaskPool pool(std::chrono::milliseconds(100));
  std::atomic<int> done = 0;
  for (int i = 0; i < 5; ++i) {
    pool.spawn([&] { ++done; });
    while (done <= i)
      std::this_thread::yield();
    // Let the worker go back to waiting before the next task arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.worker_count(), 1u);
  auto deadline = std::chrono::steady_clock::now() + test_support::patient(std::chrono::seconds(5));
  while (pool.worker_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.worker_count(), 0u);
}

}  // namespace
}  // namespace veltrane::app
