#pragma once

// The command dispatcher: exact name matching, synchronous bodies on the main thread and
// asynchronous ones as tasks on the runtime, replies as compact JSON and errors as plain text.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/task_pool.hpp"
#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "platform/expected.hpp"
#include "platform/json/value.hpp"
#include "platform/shell/host.hpp"

namespace veltrane::app {

using Mode = CommandMode;

// A body's outcome: the reply's JSON text, or the error whose message the page shows.
using Reply = Result<std::string>;

struct CommandContext {
  AppState& state;
  shell::Host& host;
};

using Body = std::function<Reply(const CommandContext&, const json::Value& args)>;

class Dispatcher {
 public:
  explicit Dispatcher(TaskPool& runtime) : runtime_(runtime) {}

  void add(std::string name, Mode mode, Body body);
  // Called once setup has built the state; until then calls are refused.
  void attach(AppState& state, shell::Host& host);

  // Serves one call on the main thread. False when no command has that name.
  bool invoke(shell::Call&& call);

 private:
  struct Command {
    Mode mode;
    Body body;
  };
  static void answer(const Command& command, const std::string& name, const CommandContext& context,
                     const shell::Call& call);

  TaskPool& runtime_;
  std::unordered_map<std::string, Command> commands_;
  AppState* state_ = nullptr;
  shell::Host* host_ = nullptr;
};

}  // namespace veltrane::app
