#include "platform/shell/headless.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/core.hpp"
#include "platform/shell/event_streams.hpp"
#include "platform/shell/headless_native.hpp"
#include "platform/shell/main_loop.hpp"
#include "platform/shell/secret.hpp"
#include "platform/shell/stop_signals.hpp"

namespace veltrane::shell {

namespace {

// One `POST /__shell/invoke` body.
struct InvokeRequest {
  std::string stream;
  std::uint64_t id = 0;
  std::string command;
  json::Value args;
};

}  // namespace
}  // namespace veltrane::shell

template <>
struct veltrane::json::RecordTraits<veltrane::shell::InvokeRequest> {
  using R = veltrane::shell::InvokeRequest;
  static constexpr std::string_view name = "InvokeRequest";
  static constexpr std::array fields = {
      field<&R::stream>("stream", Presence::required),
      field<&R::id>("id", Presence::required),
      field<&R::command>("command", Presence::required),
      field<&R::args>("args", Presence::defaulted),
  };
};

namespace veltrane::shell {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Every open page holds one thread for its event stream.
constexpr std::size_t kServerThreads = 32;
// A comment line keeps idle streams alive and finds pages that went away.
constexpr std::chrono::seconds kHeartbeat{5};
constexpr std::string_view kShellPaths = "/__shell/";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

bool json_body(const httplib::Request& request) {
  const std::string type = request.get_header_value("Content-Type");
  return lower(trim(std::string_view(type).substr(0, type.find(';')))) == "application/json";
}

// The body is handed over with its length: the library then sends it as it is, where it would
// otherwise compress text answers again on every request.
void set_body(httplib::Response& response, std::string body, std::string_view mime) {
  if (body.empty()) {
    response.set_content("", std::string(mime));
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  response.set_content_provider(
      shared->size(), std::string(mime),
      [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(shared->data() + offset, length);
      });
}

void refuse(httplib::Response& response, int status, std::string text) {
  response.status = status;
  set_body(response, std::move(text), kPlainText);
}

void set_json(httplib::Response& response, const json::Value& value) {
  set_body(response, json::compact_text(value), "application/json");
}

}  // namespace

struct HeadlessShell::Impl final : Transport {
  Impl(const ShellConfig& shell_config, const HeadlessOptions& headless_options,
       Application application)
      : config(shell_config),
        options(headless_options),
        policy(page_policy(shell_config)),
        native(headless_options.test_hooks),
        core(*this, native, std::move(application)) {}

  ~Impl() override {
    stop();
    if (listener.joinable()) listener.join();
  }

  void stop() {
    loop.stop();
    streams->close_all();
    server.stop();
  }

  // Transport: the headless main loop, and the streams as the ordered channel.
  void post(std::function<void()> task) override { loop.post(std::move(task)); }
  void send_event(std::string_view event, std::string payload_json) override {
    streams->broadcast(event, payload_json);
  }

  std::optional<std::string> listen();
  void add_routes();
  std::optional<std::string> refusal(const httplib::Request& request) const;
  bool has_session(const httplib::Request& request) const;
  void on_get(const httplib::Request& request, httplib::Response& response);
  void on_post(const httplib::Request& request, httplib::Response& response);
  void login(const httplib::Request& request, httplib::Response& response);
  void events(httplib::Response& response);
  void invoke(const httplib::Request& request, httplib::Response& response);
  void queue_dialog_answer(const httplib::Request& request, httplib::Response& response);
  void serve_page(const httplib::Request& request, httplib::Response& response);
  Responder responder(std::string stream, std::uint64_t call_id);

  ShellConfig config;
  HeadlessOptions options;
  std::string policy;
  MainLoop loop;
  // Shared with the responders, which may outlive the shell in a job that ends with the process.
  std::shared_ptr<EventStreams> streams = std::make_shared<EventStreams>();
  HeadlessNative native;
  ShellCore core;

  httplib::Server server;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  std::uint16_t port = 0;
  std::string token;
  std::string host;    // "127.0.0.1:PORT", the only Host served
  std::string origin;  // "http://127.0.0.1:PORT"
  std::string cookie_name;
  std::string login_url;
};

std::optional<std::string> HeadlessShell::Impl::listen() {
  auto secret = random_token();
  if (!secret) return "could not make a login token: the system's random source failed";
  token = std::move(*secret);

  // Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second instance share the
  // port and take half of the first one's requests.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // An idle connection holds its thread until this runs out, and a stop waits for it.
  server.set_keep_alive_timeout(1);
  server.new_task_queue = [] {
    // The library takes ownership of the pool it is handed.
    return std::make_unique<httplib::ThreadPool>(kServerThreads).release();
  };

  int bound = -1;
  if (options.port == 0) {
    bound = server.bind_to_any_port(kLoopback);
  } else if (server.bind_to_port(kLoopback, options.port)) {
    bound = options.port;
  }
  if (bound <= 0) {
    return "could not listen on " + std::string(kLoopback) + ":" + std::to_string(options.port);
  }
  port = static_cast<std::uint16_t>(bound);
  host = std::string(kLoopback) + ":" + std::to_string(port);
  origin = "http://" + host;
  cookie_name = "shell-session-" + std::to_string(port);
  login_url = origin + "/__shell/login?token=" + token;
  add_routes();

  listener = std::thread([this] {
    server.listen_after_bind();
    listener_done = true;
  });
  // stop() only reaches a server that is already accepting.
  while (!server.is_running() && !listener_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

void HeadlessShell::Impl::add_routes() {
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        auto refused = refusal(request);
        if (!refused) return httplib::Server::HandlerResponse::Unhandled;
        refuse(response, 403, std::move(*refused));
        return httplib::Server::HandlerResponse::Handled;
      });
  server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    on_get(request, response);
  });
  server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    on_post(request, response);
  });
}

std::optional<std::string> HeadlessShell::Impl::refusal(const httplib::Request& request) const {
  // A foreign Host is another site's name rebound to this address.
  if (request.get_header_value("Host") != host) return "forbidden: unknown host";
  if (!request.path.starts_with(kShellPaths)) return std::nullopt;
  if (request.has_header("Origin") && request.get_header_value("Origin") != origin) {
    return "forbidden: foreign origin";
  }
  if (request.path != "/__shell/login" && !has_session(request)) {
    return "forbidden: not logged in";
  }
  return std::nullopt;
}

bool HeadlessShell::Impl::has_session(const httplib::Request& request) const {
  std::size_t count = request.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string header = request.get_header_value("Cookie", i);
    std::string_view cookies = header;
    while (!cookies.empty()) {
      std::size_t end = cookies.find(';');
      std::string_view pair = trim(cookies.substr(0, end));
      cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
      std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos || pair.substr(0, equals) != cookie_name) continue;
      if (same_secret(pair.substr(equals + 1), token)) return true;
    }
  }
  return false;
}

void HeadlessShell::Impl::on_get(const httplib::Request& request, httplib::Response& response) {
  const std::string& path = request.path;
  if (path == "/__shell/login") return login(request, response);
  if (path == kBridgePath) {
    response.set_header("Cache-Control", "no-store");
    return set_body(response, std::string(bridge_script()), "text/javascript");
  }
  if (path == "/__shell/events") return events(response);
  if (options.test_hooks && path == "/__shell/test/opener-log") {
    return set_json(response, native.opener_log());
  }
  if (options.test_hooks && path == "/__shell/test/dialog-log") {
    return set_json(response, native.dialog_log());
  }
  if (path.starts_with(kShellPaths)) return refuse(response, 404, "not found");
  serve_page(request, response);
}

void HeadlessShell::Impl::on_post(const httplib::Request& request, httplib::Response& response) {
  if (!request.path.starts_with(kShellPaths)) return refuse(response, 405, "method not allowed");
  if (!json_body(request)) return refuse(response, 415, "expected a JSON body");
  if (request.path == "/__shell/invoke") return invoke(request, response);
  if (options.test_hooks && request.path == "/__shell/test/dialog-answer") {
    return queue_dialog_answer(request, response);
  }
  refuse(response, 404, "not found");
}

void HeadlessShell::Impl::login(const httplib::Request& request, httplib::Response& response) {
  if (!same_secret(request.get_param_value("token"), token)) {
    return refuse(response, 403, "forbidden: wrong login token");
  }
  response.status = 303;
  response.set_header("Location", "/");
  response.set_header("Cache-Control", "no-store");
  response.set_header("Set-Cookie",
                      cookie_name + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
}

void HeadlessShell::Impl::events(httplib::Response& response) {
  std::string id = streams->open();
  if (id.empty()) return refuse(response, 503, "the shell is stopping");
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [streams = streams, id](std::size_t, httplib::DataSink& sink) {
        EventStreams::Batch batch = streams->next(id, kHeartbeat);
        if (batch.closed) {
          sink.done();
          return true;
        }
        if (batch.frames.empty()) batch.frames = ": keep-alive\n\n";
        return sink.write(batch.frames.data(), batch.frames.size());
      },
      [streams = streams, id](bool) { streams->close(id); });
}

void HeadlessShell::Impl::invoke(const httplib::Request& request, httplib::Response& response) {
  auto call = json::record_from_text<InvokeRequest>(request.body);
  if (!call) return refuse(response, 400, "invalid call: " + call.error().text());
  if (call->args.is_null()) call->args = json::Value::object({});
  if (call->args.kind() != json::Value::Kind::object) {
    return refuse(response, 400, "invalid call: args must be an object");
  }
  if (!streams->contains(call->stream)) return refuse(response, 409, "unknown event stream");
  Call delivered{std::move(call->command), std::move(call->args),
                 responder(call->stream, call->id)};
  loop.post(
      [this, delivered = std::move(delivered)]() mutable { core.deliver(std::move(delivered)); });
  response.status = 202;
}

Responder HeadlessShell::Impl::responder(std::string stream, std::uint64_t call_id) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return Responder([weak = std::weak_ptr<EventStreams>(streams), stream = std::move(stream),
                    call_id, answered](bool ok, std::string json) {
    // A call is answered once; a later answer is dropped.
    if (answered->exchange(true)) return;
    if (auto open = weak.lock()) open->reply(stream, call_id, ok, json);
  });
}

void HeadlessShell::Impl::queue_dialog_answer(const httplib::Request& request,
                                              httplib::Response& response) {
  auto body = json::parse(request.body);
  if (!body || !native.queue_answer(*body)) {
    return refuse(response, 400,
                  "invalid answer: expected {\"kind\": \"open\" or \"save\", \"answer\": null, a "
                  "path or, for open, a list of paths}");
  }
  response.status = 204;
}

void HeadlessShell::Impl::serve_page(const httplib::Request& request, httplib::Response& response) {
  auto file = page_file(config.assets, request.path, config.start_page);
  if (!file) return refuse(response, 404, "not found");
  response.set_header("Cache-Control", "no-cache");
  response.set_header("X-Content-Type-Options", "nosniff");
  if (file->html) {
    response.set_header("Content-Security-Policy", policy);
    return set_body(response, with_bridge_tag(file->body), file->mime);
  }
  set_body(response, std::move(file->body), file->mime);
}

Expected<std::unique_ptr<HeadlessShell>, std::string> HeadlessShell::start(
    const ShellConfig& config, const HeadlessOptions& options, Application application) {
  // A page that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto impl = std::make_unique<Impl>(config, options, std::move(application));
  if (auto failure = impl->core.setup()) return unexpected(std::move(*failure));
  if (auto failure = impl->listen()) return unexpected(std::move(*failure));
  return std::make_unique<HeadlessShell>(std::move(impl));
}

HeadlessShell::HeadlessShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HeadlessShell::~HeadlessShell() = default;

std::uint16_t HeadlessShell::port() const {
  return impl_->port;
}

const std::string& HeadlessShell::login_url() const {
  return impl_->login_url;
}

void HeadlessShell::run() {
  impl_->loop.run();
}

void HeadlessShell::stop() {
  impl_->stop();
}

int run_headless(const ShellConfig& config, const HeadlessOptions& options,
                 Application application) {
  auto shell = HeadlessShell::start(config, options, std::move(application));
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().c_str());
    return 1;
  }
  HeadlessShell& running = **shell;
  // Before the address goes out: whoever reads it may stop the program at once.
  StopSignals signals([&running] { running.stop(); });
  std::printf("%s\n", running.login_url().c_str());
  std::fflush(stdout);
  running.run();
  return 0;
}

}  // namespace veltrane::shell
