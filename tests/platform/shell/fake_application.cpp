/*
 * Builds an application whose behaviour a test picks by command name. The setup and invoke
 * callbacks share one State through a shared_ptr: setup records the host and its own thread, and
 * invoke reads both, so setup has to run first. The command emit_then_reply answers from a worker
 * thread, possibly after invoke has returned; the workers are joined when the last holder of the
 * State lets go of it.
 */
#include "fake_application.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/json/writer.hpp"
#include "shell_test_page.hpp"

namespace veltrane::shell::testing {

namespace {

struct State {
  Host* host = nullptr;
  std::thread::id main_thread;
  std::mutex mutex;
  std::vector<std::thread> workers;

  // Destroying a std::thread that is still joinable ends the program. The workers use the raw host
  // pointer, so the host must outlive them.
  ~State() {
    for (std::thread& worker : workers)
      worker.join();
  }
};

std::string text_arg(const Call& call, std::string_view key) {
  const json::Value* value = call.args.find(key);
  return value != nullptr && value->kind() == json::Value::Kind::string ? value->as_string() : "";
}

// Gives 0 when the key is absent or its value is not an unsigned integer, so a call without a
// count emits no events.
std::uint64_t count_arg(const Call& call, std::string_view key = "count") {
  const json::Value* value = call.args.find(key);
  return value != nullptr && value->kind() == json::Value::Kind::unsigned_integer
             ? value->as_unsigned()
             : 0;
}

void emit_then_reply(State& state, Call call) {
  // Guards the vector alone; the new thread never takes this lock.
  std::lock_guard lock(state.mutex);
  // "padding" dots after "done" make the reply as large as a test needs.
  state.workers.emplace_back(
      [host = state.host, count = count_arg(call), padding = count_arg(call, "padding"), call] {
        for (std::uint64_t i = 0; i < count; ++i) {
          host->emit("fake-progress", R"({"n":)" + std::to_string(i) + "}");
        }
        call.responder.resolve("\"done" + std::string(padding, '.') + "\"");
      });
}

}  // namespace

Application fake_application(FakeOptions options) {
  auto state = std::make_shared<State>();
  Application application;
  application.setup = [state, options](Host& host) -> std::optional<std::string> {
    state->host = &host;
    state->main_thread = std::this_thread::get_id();
    return options.setup_error;
  };
  application.invoke = [state](Call&& call) {
    if (call.command == "echo") {
      call.responder.resolve(json::compact_text(call.args));
    } else if (call.command == "fail") {
      call.responder.reject(text_arg(call, "message"));
    } else if (call.command == "emit_then_reply") {
      emit_then_reply(*state, std::move(call));
    } else if (call.command == "grant") {
      state->host->grant_path(text_arg(call, "path"));
      call.responder.resolve("null");
    } else if (call.command == "on_main_thread") {
      call.responder.resolve(std::this_thread::get_id() == state->main_thread ? "true" : "false");
    } else if (call.command == "throw") {
      throw std::runtime_error("the fake command threw");
    } else {
      // The call is still whole here, as only emit_then_reply moves from it. False tells the shell
      // that the command is unknown.
      return false;
    }
    return true;
  };
  return application;
}

ShellConfig test_config() {
  ShellConfig config;
  config.product_name = "Shell test";
  config.application_id = "org.example.shelltest";
  config.window.title = "Shell test";
  config.content_security_policy =
      "default-src 'self'; connect-src 'self'; img-src 'self' data:; style-src 'self'; "
      "worker-src 'self' blob:";
  config.assets = embedded::shell_test_page();
  return config;
}

}  // namespace veltrane::shell::testing
