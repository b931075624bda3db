#include "core/blocking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

// Runs `count` tasks through `run` and returns how often each ran and whether any but the first
// ran on the caller's thread.
struct Outcome {
  std::vector<int> runs;
  std::vector<bool> on_caller;
};

Outcome run_counted(const BlockingRunner& run, std::size_t count) {
  Outcome outcome{std::vector<int>(count, 0), std::vector<bool>(count, false)};
  const auto caller = std::this_thread::get_id();
  std::vector<std::function<void()>> tasks;
  for (std::size_t i = 0; i < count; ++i) {
    tasks.emplace_back([&, i] {
      ++outcome.runs[i];
      outcome.on_caller[i] = std::this_thread::get_id() == caller;
    });
  }
  run_all(run, tasks);
  return outcome;
}

TEST(RunAll, RunsEveryTaskOnceTheFirstOnTheCallersThread) {
  for (const std::size_t count : {0u, 1u, 5u}) {
    SCOPED_TRACE(count);
    const Outcome outcome = run_counted(run_on_own_thread, count);
    EXPECT_EQ(outcome.runs, std::vector<int>(count, 1));
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(outcome.on_caller[i], i == 0) << i;
  }
}

TEST(RunAll, ATaskTheRunnerDropsOrCannotTakeRunsOnTheCallersThread) {
  std::atomic<int> handed{0};
  const BlockingRunner every_other = [&](std::function<void()> work) {
    const int n = handed++;
    if (n % 3 == 1) return;  // dropped unrun
    if (n % 3 == 2) throw std::runtime_error("no thread to spare");
    std::thread(std::move(work)).detach();
  };
  const Outcome outcome = run_counted(every_other, 7);
  EXPECT_EQ(outcome.runs, std::vector<int>(7, 1));
  EXPECT_EQ(outcome.on_caller, (std::vector<bool>{true, false, true, true, false, true, true}));
}

TEST(RunAll, AnExceptionOnTheRunnersThreadReachesTheCallerAfterEveryTask) {
  std::atomic<int> ran{0};
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.emplace_back([&ran, i] {
      ++ran;
      if (i == 2) throw std::runtime_error("piece failed");
    });
  }
  EXPECT_THROW(run_all(run_on_own_thread, tasks), std::runtime_error);
  EXPECT_EQ(ran.load(), 4);
}

}  // namespace
}  // namespace veltrane
