/*
 * Serves one HTTP route on the loopback address, holding each accepted request's thread until its
 * command has an outcome. handle() checks host, token and body, registers a Waiter, passes the
 * request to `invoke` and sleeps until the callback or stop() settles the waiter, or the time runs
 * out. start() makes the token and binds before the listener thread runs, since the URL needs
 * both.
 */
#include "platform/shell/test_endpoint.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/secret.hpp"

namespace veltrane::shell {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr std::string_view kPath = "/__shell/test/invoke";
// Longer than any test waits for one command.
constexpr std::chrono::seconds kSettleTimeout{120};

// One request waiting for the page; settled once, by the page or by the stop.
struct Waiter {
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<json::Value> outcome;

  // The first outcome wins: an answer that comes after stop() has put in {"closed": true} changes
  // nothing.
  void settle(json::Value value) {
    {
      std::lock_guard lock(mutex);
      if (outcome) return;
      outcome = std::move(value);
    }
    settled.notify_all();
  }
};

}  // namespace

struct TestEndpoint::Impl {
  Invoke invoke;
  httplib::Server server;
  std::thread listener;
  std::string token;
  std::string host;
  std::string url;
  std::mutex mutex;
  // Weak, because the request's handle() owns its waiter; one that timed out expires here and is
  // swept by the next add_waiter().
  std::vector<std::weak_ptr<Waiter>> waiters;
  bool stopped = false;

  ~Impl() {
    stop();
    // Destroying a thread that is still joinable would end the process. When start() failed before
    // the listener was made, there is nothing to join.
    if (listener.joinable()) listener.join();
  }

  void stop() {
    std::vector<std::weak_ptr<Waiter>> waiting;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      // `stopped` is set under the same lock, so a request is either in this list or gets null
      // from add_waiter(); none is left waiting unseen.
      waiting.swap(waiters);
    }
    for (auto& weak : waiting) {
      if (auto waiter = weak.lock()) waiter->settle(json::Value::object({{"closed", true}}));
    }
    server.stop();
  }

  std::shared_ptr<Waiter> add_waiter() {
    auto waiter = std::make_shared<Waiter>();
    std::lock_guard lock(mutex);
    if (stopped) return nullptr;
    std::erase_if(waiters, [](const std::weak_ptr<Waiter>& weak) { return weak.expired(); });
    waiters.push_back(waiter);
    return waiter;
  }

  void handle(const httplib::Request& request, httplib::Response& response);
};

void TestEndpoint::Impl::handle(const httplib::Request& request, httplib::Response& response) {
  auto refuse = [&response](int status, std::string text) {
    response.status = status;
    response.set_content(std::move(text), "text/plain; charset=utf-8");
  };
  if (request.get_header_value("Host") != host) return refuse(403, "forbidden: unknown host");
  if (!same_secret(request.get_param_value("token"), token)) {
    return refuse(403, "forbidden: wrong token");
  }
  auto body = json::parse(request.body);
  const json::Value* command = body ? body->find("command") : nullptr;
  if (command == nullptr || command->kind() != json::Value::Kind::string) {
    return refuse(400, "expected {\"command\": name, \"args\": object, \"events\": [names]}");
  }

  auto waiter = add_waiter();
  if (!waiter) return refuse(503, "the window is closing");
  // `command` points into the body moved away here, so it must not be used below. An answer after
  // the timeout finds the waiter gone; one that comes before the wait begins is kept, as wait_for
  // tests the outcome first.
  invoke(std::move(*body), [weak = std::weak_ptr<Waiter>(waiter)](json::Value outcome) {
    if (auto open = weak.lock()) open->settle(std::move(outcome));
  });
  std::unique_lock lock(waiter->mutex);
  if (!waiter->settled.wait_for(lock, kSettleTimeout,
                                [&] { return waiter->outcome.has_value(); })) {
    return refuse(504, "the page did not settle the call");
  }
  response.set_content(json::compact_text(*waiter->outcome), "application/json");
}

Expected<std::unique_ptr<TestEndpoint>, std::string> TestEndpoint::start(std::uint16_t port,
                                                                         Invoke invoke) {
  auto impl = std::make_unique<Impl>();
  impl->invoke = std::move(invoke);
  auto secret = random_token();
  if (!secret) return unexpected(std::string("could not make a token: the random source failed"));
  impl->token = std::move(*secret);

  httplib::Server& server = impl->server;
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_keep_alive_timeout(1);
  // Stays valid when `impl` is moved into the TestEndpoint, since the Impl itself does not move.
  Impl* raw = impl.get();
  server.Post(std::string(kPath),
              [raw](const httplib::Request& request, httplib::Response& response) {
                raw->handle(request, response);
              });

  // Port 0 yields the number the system picked; port 8080 yields 8080, or -1 when it cannot be
  // bound.
  int bound = port == 0 ? server.bind_to_any_port(kLoopback)
                        : (server.bind_to_port(kLoopback, port) ? port : -1);
  if (bound <= 0) {
    return unexpected("could not listen on " + std::string(kLoopback) + ":" + std::to_string(port));
  }
  impl->host = std::string(kLoopback) + ":" + std::to_string(bound);
  impl->url = "http://" + impl->host + std::string(kPath) + "?token=" + impl->token;
  // Shared with the listener thread, which may set it long after start() has returned; it also
  // ends the wait below if listening fails at once.
  auto done = std::make_shared<std::atomic<bool>>(false);
  impl->listener = std::thread([raw, done] {
    raw->server.listen_after_bind();
    *done = true;
  });
  // stop() only reaches a server that is already accepting.
  while (!server.is_running() && !*done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::make_unique<TestEndpoint>(std::move(impl));
}

TestEndpoint::TestEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestEndpoint::~TestEndpoint() = default;

const std::string& TestEndpoint::url() const {
  return impl_->url;
}

void TestEndpoint::stop() {
  impl_->stop();
}

}  // namespace veltrane::shell
