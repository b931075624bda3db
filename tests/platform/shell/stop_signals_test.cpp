// SIGTERM and SIGINT end the program even when the orderly stop they ask for never runs, as when
// a command holds the main loop. Each case runs in a child process, which the signal ends.

#include "platform/shell/stop_signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace veltrane::shell {
namespace {

using namespace std::chrono_literals;

// Waits, as a busy main loop would, until `done` says so or far longer than any grace.
template <class Done>
bool hold_the_loop(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  return done();
}

bool never() {
  return false;
}

class StopSignalsDeathTest : public ::testing::Test {
 protected:
  StopSignalsDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StopSignalsDeathTest, EndsByTheSignalWhenTheStopDoesNotHappenWithinTheGrace) {
  for (const int signal : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          std::atomic<bool> asked{false};
          const StopSignals signals([&asked] { asked = true; }, 50ms);
          std::raise(signal);
          hold_the_loop(never);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
  }
}

TEST_F(StopSignalsDeathTest, ASecondSignalEndsAtOnce) {
  EXPECT_EXIT(
      {
        std::atomic<bool> asked{false};
        const StopSignals signals([&asked] { asked = true; }, 1h);
        std::raise(SIGTERM);
        if (!hold_the_loop([&asked] { return asked.load(); })) std::_Exit(1);
        std::raise(SIGTERM);
        hold_the_loop(never);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(StopSignalsDeathTest, AnOrderlyStopWithinTheGraceKeepsItsOwnEnd) {
  EXPECT_EXIT(
      {
        std::atomic<bool> asked{false};
        {
          const StopSignals signals([&asked] { asked = true; }, 1h);
          std::raise(SIGTERM);
          hold_the_loop([&asked] { return asked.load(); });
        }
        std::_Exit(asked ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace veltrane::shell
