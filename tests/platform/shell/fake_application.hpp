#pragma once

// A tiny application for the shell's tests and the headless demo program.
//
//   echo {...}                 resolves with its own arguments
//   fail {message}             rejects with the message
//   emit_then_reply {count, padding}
//                              on a worker thread: `count` "fake-progress" events {"n": i}, then
//                              the reply "done" with `padding` dots after it
//   grant {path}               grants the path to the opener, resolves null
//   on_main_thread {}          resolves whether it runs on the thread that ran setup
//   throw {}                   throws

#include <optional>
#include <string>

#include "platform/shell/config.hpp"
#include "platform/shell/host.hpp"

namespace veltrane::shell::testing {

struct FakeOptions {
  std::optional<std::string> setup_error;
};

Application fake_application(FakeOptions options = {});

// The test page of tests/platform/shell/page with a small policy.
ShellConfig test_config();

}  // namespace veltrane::shell::testing
