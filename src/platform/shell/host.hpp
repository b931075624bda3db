#pragma once

// What the web-view shell offers the application, whichever transport carries the page: calls
// from the page delivered on the main thread, replies and events on one ordered channel, and a
// way to run work on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace veltrane::shell {

// Answers one call of the page, exactly once, from any thread. Replies travel on the same ordered
// channel as events, so an event emitted before the reply reaches the page first.
class Responder {
 public:
  using Send = std::function<void(bool ok, std::string json)>;
  explicit Responder(Send send) : send_(std::make_shared<Send>(std::move(send))) {}

  // Resolves the page's promise with a JSON reply text ("null" for no record).
  void resolve(std::string reply_json) const;
  // Rejects the page's promise with a plain message, sent as a JSON string.
  void reject(std::string_view message) const;

 private:
  std::shared_ptr<Send> send_;
};

struct Call {
  std::string command;
  json::Value args;  // always an object
  Responder responder;
};

class Host {
 public:
  virtual ~Host() = default;
  // Emits an event to the page; safe from any thread, kept in emission order.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Runs a task on the main thread.
  virtual void post(std::function<void()> task) = 0;
  // Lets the opener reveal or open a file the application produced (an export's result).
  virtual void grant_path(const std::string& absolute_path) = 0;
};

// The application's side of the shell.
struct Application {
  // Runs once on the main thread when the loop is ready, before any call is served. An error
  // message aborts start-up.
  std::function<std::optional<std::string>(Host&)> setup;
  // Called on the main thread for every call that is not one of the shell's own commands.
  // Returns false when no command of that name exists.
  std::function<bool(Call&&)> invoke;
};

}  // namespace veltrane::shell
