#pragma once

// A kill -9 at a chosen point: `run` goes on in a child process until it reaches the point (a
// call it makes, or its clock read where `counts` says), tells the parent and waits there to be
// killed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/app_state.hpp"

namespace veltrane::test_support {

// Whether the child called `reached`, which never returns, and died of the kill there.
inline bool killed_where_reached(
    const std::function<void(const std::function<void()>& reached)>& run) {
  int reached[2];
  if (::pipe(reached) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(reached[0]);
    run([fd = reached[1]] {
      const char mark = 'x';
      if (::write(fd, &mark, 1) == 1) {
        while (true)
          ::pause();
      }
      ::_exit(3);
    });
    ::_exit(2);  // the point was never reached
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

// Whether the child read the clock where it counts and died of the kill there.
inline bool killed_at_the_clock(
    AppState& state, const std::function<void()>& run,
    std::function<bool()> counts = [] { return true; }) {
  return killed_where_reached([&](const std::function<void()>& reached) {
    state.now = [clock = state.now, counts = std::move(counts), &reached] {
      if (counts()) reached();
      return clock();
    };
    run();
  });
}

}  // namespace veltrane::test_support
