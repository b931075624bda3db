/*
 * Drives TaskGroup through runners that start a task on a thread, drop it, or refuse it by
 * throwing. Tasks that no thread took are run by the thread calling wait, while leaving scope
 * without a wait leaves a dropped one unrun. The threads are detached, so the group's own waiting
 * keeps the locals they refer to alive.
 */
#include "core/blocking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

// A runner that hands the n-th task on as `pattern[n % size]` says: 't' a thread of its own,
// 'd' dropped unrun, 'x' refused with an exception.
BlockingRunner patterned(std::string pattern, std::atomic<int>& handed) {
  // The counter is held by reference, so it must outlive the runner.
  return [pattern = std::move(pattern), &handed](std::function<void()> work) {
    const char how = pattern[static_cast<std::size_t>(handed++) % pattern.size()];
    if (how == 'd') return;
    if (how == 'x') throw std::runtime_error("no thread to spare");
    std::thread(std::move(work)).detach();
  };
}

TEST(TaskGroup, RunsEachTaskOnceAsItComesAndWaitsForAllAgainAfterAWait) {
  for (const char* pattern : {"t", "d", "x", "tdx"}) {
    SCOPED_TRACE(pattern);
    std::atomic<int> handed{0};
    const auto caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> runs(8);
    std::vector<std::atomic<bool>> on_caller(8);
    TaskGroup group(patterned(pattern, handed));
    auto add = [&](std::size_t i) {
      group.add([&, i] {
        // Odd tasks end about 5 ms late, so a wait that returned early would find their counts
        // still at 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 5 : 0));
        on_caller[i] = std::this_thread::get_id() == caller;
        ++runs[i];
      });
    };
    for (std::size_t i = 0; i < 5; ++i)
      add(i);
    group.wait();
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_EQ(runs[i].load(), 1) << i;
    for (std::size_t i = 5; i < 8; ++i)
      add(i);
    group.wait();
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << i;
      // Tasks are added in order from one thread, so i matches the runner's count: with "tdx",
      // task 5 gives 5 % 3 = 2, 'x', and must have run on the caller.
      const char how = pattern[i % std::string_view(pattern).size()];
      EXPECT_EQ(on_caller[i].load(), how != 't') << i;
    }
  }
}

TEST(TaskGroup, AnExceptionFromAnyTaskReachesTheWaiterOnceEveryTaskHasEnded) {
  for (const char* pattern : {"t", "d", "td"}) {
    SCOPED_TRACE(pattern);
    std::atomic<int> handed{0};
    std::atomic<int> ran{0};
    TaskGroup group(patterned(pattern, handed));
    for (int i = 0; i < 6; ++i) {
      group.add([&ran, i] {
        if (i == 1) throw std::runtime_error("piece failed");
        // Task 4 ends well after task 1 has thrown, so ran is 5 after the wait only if the
        // exception is held back until the others are done.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 4 ? 20 : 0));
        ++ran;
      });
    }
    EXPECT_THROW(group.wait(), std::runtime_error);
    EXPECT_EQ(ran.load(), 5);
    // The failure was given once; the group goes on.
    group.add([&ran] { ++ran; });
    EXPECT_NO_THROW(group.wait());
    EXPECT_EQ(ran.load(), 6);
  }
}

TEST(TaskGroup, LeavingScopeWaitsForHandedTasksAndLeavesDroppedOnesUnrun) {
  std::atomic<int> handed{0};
  std::atomic<bool> slow_done{false};
  std::atomic<bool> dropped_ran{false};
  {
    TaskGroup group(patterned("td", handed));
    group.add([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      slow_done = true;
    });
    group.add([&] { dropped_ran = true; });
  }
  EXPECT_TRUE(slow_done.load());
  EXPECT_FALSE(dropped_ran.load());
}

}  // namespace
}  // namespace veltrane
