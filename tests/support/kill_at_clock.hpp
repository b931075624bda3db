#pragma once

// A kill -9 at a chosen point: `run` goes on in a child process whose clock, once read where
// `counts` says, tells the parent and waits there to be killed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/app_state.hpp"

namespace veltrane::test_support {

// Whether the child read the clock where it counts and died of the kill there.
inline bool killed_at_the_clock(
    AppState& state, const std::function<void()>& run,
    std::function<bool()> counts = [] { return true; }) {
  int reached[2];
  if (::pipe(reached) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(reached[0]);
    state.now = [clock = state.now, counts = std::move(counts), fd = reached[1]] {
      if (!counts()) return clock();
      const char mark = 'x';
      if (::write(fd, &mark, 1) == 1) {
        while (true)
          ::pause();
      }
      ::_exit(3);
    };
    run();
    ::_exit(2);  // the clock was never read
  }
  ::close(reached[1]);
  char mark = 0;
  const ssize_t got = ::read(reached[0], &mark, 1);
  ::close(reached[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got == 1 && WIFSIGNALED(status);
}

}  // namespace veltrane::test_support
