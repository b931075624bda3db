#include "app/dispatcher.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

namespace veltrane::app {
namespace {

std::string out_of_memory_text(const std::string& name) {
  return "command " + name + " failed: not enough memory";
}

}  // namespace

void Dispatcher::add(std::string name, Mode mode, Body body) {
  commands_.insert_or_assign(std::move(name), Command{mode, std::move(body)});
}

void Dispatcher::attach(AppState& state, shell::Host& host) {
  state_ = &state;
  host_ = &host;
}

void Dispatcher::answer(const Command& command, const std::string& name,
                        const CommandContext& context, const shell::Call& call) {
  // No exception leaves a command: it becomes the call's error. A library's own text says
  // nothing to the user, so it goes to the log and the page gets ours.
  // An AppError reaches the page as its message text.
  Expected<std::string, std::string> reply = [&]() -> Expected<std::string, std::string> {
    try {
      Reply body_reply = command.body(context, call.args);
      if (!body_reply) return unexpected(body_reply.error().message());
      return std::move(body_reply).value();
    } catch (const std::bad_alloc&) {
      return unexpected(out_of_memory_text(name));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "veltrane: command %s threw: %s\n", name.c_str(), e.what());
      return unexpected("command " + name + " failed: internal error");
    } catch (...) {
      return unexpected("command " + name + " failed");
    }
  }();
  if (reply) {
    call.responder.resolve(std::move(reply).value());
  } else {
    call.responder.reject(reply.error());
  }
}

bool Dispatcher::invoke(shell::Call&& call) {
  auto found = commands_.find(call.command);
  if (found == commands_.end()) return false;
  if (!state_ || !host_) {
    call.responder.reject("state not managed for field `state` on command `" + call.command + "`");
    return true;
  }
  const Command& command = found->second;
  CommandContext context{*state_, *host_};
  if (command.mode == Mode::synchronous) {
    answer(command, found->first, context, call);
    return true;
  }
  // The table outlives every task: it lives until the process ends. The responder is shared, so
  // it still answers when the task cannot be made.
  const shell::Responder responder = call.responder;
  try {
    auto moved = std::make_shared<shell::Call>(std::move(call));
    runtime_.spawn([&command, &name = found->first, context, moved] {
      answer(command, name, context, *moved);
    });
  } catch (const std::bad_alloc&) {
    responder.reject(out_of_memory_text(found->first));
  }
  return true;
}

}  // namespace veltrane::app
