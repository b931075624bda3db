/*
 * Serves the page and its bridge over HTTP on the loopback address and feeds the page's calls to
 * the application core. For each request on_head either answers at once or admits a body up to a
 * limit, which on_body then handles. invoke only queues a call on loop; run() delivers it on its
 * own thread, and the Responder sends the result to the event stream the call named, not in the
 * POST's answer. Large replies wait in streams until reply_body hands them out. Application setup
 * runs before the port is bound, and stop ends the loop, the streams and the server in that order.
 */
#include "platform/shell/headless.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/core.hpp"
#include "platform/shell/event_streams.hpp"
#include "platform/shell/headless_native.hpp"
#include "platform/shell/loopback_server.hpp"
#include "platform/shell/main_loop.hpp"
#include "platform/shell/page_call.hpp"
#include "platform/shell/secret.hpp"
#include "platform/shell/stop_signals.hpp"
#include "platform/text/ascii.hpp"

namespace veltrane::shell {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// The final slash matters: "/__shell/x" belongs to the bridge, while "/__shellx" is looked up
// among the page's assets.
constexpr std::string_view kShellPaths = "/__shell/";
// GET /__shell/reply/<name>?stream=<id>: a large reply's body, announced on that stream.
constexpr std::string_view kReplyPaths = "/__shell/reply/";
// Says that a body is in the rows form (platform/json/rows.hpp) or the numbers form
// (platform/json/numbers.hpp), which the bridge script unfolds.
constexpr const char* kBodyFormHeader = "X-Veltrane-Body";
// Large enough for any real call; a page has no reason to send more.
constexpr std::size_t kInvokeBodyLimit = 64 * 1024 * 1024;
constexpr std::size_t kTestBodyLimit = 64 * 1024;

bool json_body(const HttpRequest& request) {
  return request.media_type() == "application/json";
}

// Every answer: no type guessing, so a script is only ever run as the type it is served with.
HttpResponse with_body(int status, Buffer body, std::string_view mime) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", std::string(mime));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.body = std::move(body);
  return response;
}

HttpResponse refuse(int status, std::string text) {
  return with_body(status, make_buffer(std::move(text)), "text/plain; charset=utf-8");
}

HttpResponse json_answer(const json::Value& value) {
  return with_body(200, make_buffer(json::compact_text(value)), "application/json");
}

// Sets no Content-Type, so events() can add its own for a body that comes from a stream.
HttpResponse empty_answer(int status) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

// One page's event stream as the server sees it; it is gone when the connection ends.
class PageStream final : public StreamFeed {
 public:
  PageStream(std::shared_ptr<EventStreams> streams, std::string id)
      : streams_(std::move(streams)), id_(std::move(id)) {}
  // The response owns this feed, so letting go of the response is what closes the stream's id.
  ~PageStream() override { streams_->close(id_); }
  PageStream(const PageStream&) = delete;
  PageStream& operator=(const PageStream&) = delete;

  bool drain(std::vector<Buffer>& out) override { return streams_->drain(id_, out); }

 private:
  // Shared, so the id can still be closed whenever the feed is destroyed.
  std::shared_ptr<EventStreams> streams_;
  std::string id_;
};

}  // namespace

// Acts both as the core's transport and as the server's handler. Member order matters: streams is
// built from options, and core is given native, so each must be declared after what it uses.
struct HeadlessShell::Impl final : Transport, HttpHandler {
  Impl(const ShellConfig& shell_config, const HeadlessOptions& headless_options,
       Application application)
      : config(shell_config),
        options(headless_options),
        policy(page_policy(shell_config)),
        native(headless_options.test_hooks),
        core(*this, native, std::move(application)) {}

  // Also runs when start() fails, at which point there may be no server yet.
  ~Impl() override {
    stop();
    // The wake function holds a plain pointer to the server, and a late responder can still reach
    // streams, so it is cleared before the server is freed.
    streams->set_wake(nullptr);
    // The server calls back into this object, so it goes before the members its handlers use.
    server.reset();
  }

  // The destructor calls this again after an earlier stop, so every step must stand being
  // repeated.
  void stop() {
    loop.stop();
    streams->close_all();
    if (server) server->stop();
  }

  // Transport: the headless main loop, and the streams as the ordered channel.
  void post(std::function<void()> task) override { loop.post(std::move(task)); }
  void send_event(std::string_view event, std::string payload_json) override {
    streams->broadcast(event, std::move(payload_json));
  }

  // HttpHandler: the checks on the head, before any body is read.
  Admission on_head(const HttpRequest& request) override;
  HttpResponse on_body(const HttpRequest& request) override;

  std::optional<std::string> listen();
  Admission admit(const HttpRequest& request);
  std::optional<HttpResponse> refusal(const HttpRequest& request) const;
  bool signed_in(const HttpRequest& request) const;
  bool has_session(const HttpRequest& request) const;
  HttpResponse on_get(const HttpRequest& request);
  Admission on_post(const HttpRequest& request);
  HttpResponse login(const HttpRequest& request);
  HttpResponse events();
  HttpResponse reply_body(const HttpRequest& request);
  HttpResponse invoke(const HttpRequest& request);
  HttpResponse queue_dialog_answer(const HttpRequest& request);
  HttpResponse serve_page(const HttpRequest& request);
  Responder responder(std::string stream, std::uint64_t call_id);

  ShellConfig config;
  HeadlessOptions options;
  std::string policy;
  MainLoop loop;
  // Shared with the responders, which may outlive the shell in a job that ends with the process.
  std::shared_ptr<EventStreams> streams =
      std::make_shared<EventStreams>(options.large_reply_bytes, options.intake, options.parked);
  HeadlessNative native;
  ShellCore core;

  std::unique_ptr<LoopbackServer> server;
  // The port really bound, which differs from options.port when that is 0.
  std::uint16_t port = 0;
  // Serves both as the login link's token and as the session cookie's value, for as long as the
  // shell lives.
  std::string token;
  std::string host;    // "127.0.0.1:PORT", the only Host served
  std::string origin;  // "http://127.0.0.1:PORT"
  std::string cookie_name;
  std::string login_url;
};

std::optional<std::string> HeadlessShell::Impl::listen() {
  // Made first, so that a failing random source ends start-up before any port is opened.
  auto secret = random_token();
  if (!secret) return "could not make a login token: the system's random source failed";
  token = std::move(*secret);

  auto started = LoopbackServer::start(options.port, *this, options.server);
  if (!started) {
    return "veltrane: could not listen on " + std::string(kLoopback) + ":" +
           std::to_string(options.port) + ": " + started.error() +
           ".\nAnother Veltrane may be running; start this one with --port 0 to use a free "
           "port.";
  }
  server = std::move(*started);
  // With port 0 the system picks the number, so the host, origin, cookie name and link are all
  // built from the server's answer.
  port = server->port();
  host = std::string(kLoopback) + ":" + std::to_string(port);
  origin = "http://" + host;
  // Browsers share cookies between the ports of one host. With the port in the name, as in
  // "shell-session-47318", two running shells do not overwrite each other's session.
  cookie_name = "shell-session-" + std::to_string(port);
  login_url = origin + "/__shell/login?token=" + token;
  // Lets streams, filled from other threads, rouse the server to drain them.
  streams->set_wake([running = server.get()] { running->wake(); });
  return std::nullopt;
}

// signed_in is worked out apart from the verdict, so it is set for refused requests too.
Admission HeadlessShell::Impl::on_head(const HttpRequest& request) {
  Admission admission = admit(request);
  admission.signed_in = signed_in(request);
  return admission;
}

// An Admission holding a response is answered without reading a body; one holding nullopt and a
// limit lets the body in. GET is answered from the head alone, and methods other than GET and POST
// get 405.
Admission HeadlessShell::Impl::admit(const HttpRequest& request) {
  if (auto refused = refusal(request)) return {std::move(refused)};
  if (request.method == "GET") return {on_get(request)};
  if (request.method == "POST") return on_post(request);
  return {refuse(405, "method not allowed")};
}

// The page's own request: the session cookie, under this bridge's Host and, when sent, Origin.
bool HeadlessShell::Impl::signed_in(const HttpRequest& request) const {
  // The count comes first because it also guarantees that header("host") is not null when
  // dereferenced.
  if (request.header_count("host") != 1 || *request.header("host") != host) return false;
  // The authority is empty unless the request target itself names a host, so an empty one is no
  // mismatch.
  if (!request.authority.empty() && request.authority != host) return false;
  const std::string* sent_origin = request.header("origin");
  return (sent_origin == nullptr || *sent_origin == origin) && has_session(request);
}

// on_post admits just two paths, so what is not invoke must be a dialog answer. A new POST path
// needs a branch here as well as there.
HttpResponse HeadlessShell::Impl::on_body(const HttpRequest& request) {
  if (request.path == "/__shell/invoke") return invoke(request);
  return queue_dialog_answer(request);
}

// Checks the host, then the origin, then the session; the first failure sets the status, and
// nullopt lets the request go on. Requiring exactly one Host header also makes the later
// dereference of it valid.
std::optional<HttpResponse> HeadlessShell::Impl::refusal(const HttpRequest& request) const {
  // Two names for the request's host leave open which one a proxy or a check would read.
  if (request.header_count("host") != 1) return refuse(400, "bad request: one Host expected");
  if (!request.authority.empty() && request.authority != host) {
    return refuse(400, "bad request: the target names another host");
  }
  // A foreign Host is another site's name rebound to this address.
  if (*request.header("host") != host) return refuse(403, "forbidden: unknown host");
  // Page assets need only the right host; the origin and session checks apply to the bridge's own
  // paths.
  if (!request.path.starts_with(kShellPaths)) return std::nullopt;
  const std::string* sent_origin = request.header("origin");
  if (sent_origin != nullptr && *sent_origin != origin) {
    return refuse(403, "forbidden: foreign origin");
  }
  // Login is exempt because it is what hands out the cookie; it checks the token itself.
  if (request.path != "/__shell/login" && !has_session(request)) {
    return refuse(403, "forbidden: not logged in");
  }
  return std::nullopt;
}

// A request can carry several cookies of the same name, so one match among them is enough.
bool HeadlessShell::Impl::has_session(const HttpRequest& request) const {
  for (std::string_view value : request.cookies(cookie_name)) {
    if (same_secret(value, token)) return true;
  }
  return false;
}

// The exact paths are tried before the 404 for the prefix, and that comes before serve_page, so an
// unknown bridge path is never looked up as an asset. With test hooks off, the test paths end in
// the same 404.
HttpResponse HeadlessShell::Impl::on_get(const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "/__shell/login") return login(request);
  if (path == kBridgePath) {
    // Built on the first request and shared by later ones; the language guarantees one
    // initialisation even when requests overlap.
    static const Buffer script = make_buffer(std::string(bridge_script()));
    HttpResponse response = with_body(200, script, "text/javascript");
    // Keeps a browser from running a script it stored from an earlier process on the same port.
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
  }
  if (path == "/__shell/events") return events();
  if (path.starts_with(kReplyPaths)) return reply_body(request);
  if (options.test_hooks && path == "/__shell/test/opener-log") {
    return json_answer(native.opener_log());
  }
  if (options.test_hooks && path == "/__shell/test/dialog-log") {
    return json_answer(native.dialog_log());
  }
  if (path.starts_with(kShellPaths)) return refuse(404, "not found");
  return serve_page(request);
}

// The media type is checked before the exact path, so an unknown bridge path without JSON gets 415
// rather than 404.
Admission HeadlessShell::Impl::on_post(const HttpRequest& request) {
  if (!request.path.starts_with(kShellPaths)) return {refuse(405, "method not allowed")};
  // An HTML form cannot send this media type, so form posts end here, before their body is read.
  if (!json_body(request)) return {refuse(415, "expected a JSON body")};
  if (request.path == "/__shell/invoke") return {std::nullopt, kInvokeBodyLimit};
  if (options.test_hooks && request.path == "/__shell/test/dialog-answer") {
    return {std::nullopt, kTestBodyLimit};
  }
  return {refuse(404, "not found")};
}

HttpResponse HeadlessShell::Impl::login(const HttpRequest& request) {
  if (!same_secret(request.query_value("token"), token)) {
    return refuse(403, "forbidden: wrong login token");
  }
  // The 303 sends the browser to "/" with a GET, which also takes the token out of the address
  // bar.
  HttpResponse response = empty_answer(303);
  response.headers.emplace_back("Location", "/");
  response.headers.emplace_back("Cache-Control", "no-store");
  // HttpOnly hides the cookie from page scripts, and SameSite=Strict keeps it off requests that
  // other sites start. With no expiry given, it lasts for the browser's session.
  response.headers.emplace_back("Set-Cookie",
                                cookie_name + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
  return response;
}

HttpResponse HeadlessShell::Impl::events() {
  std::string id = streams->open();
  // An empty id means that no new stream can be opened.
  if (id.empty()) return refuse(503, "the shell is stopping");
  HttpResponse response = empty_answer(200);
  response.headers.emplace_back("Content-Type", "text/event-stream");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.stream = std::make_unique<PageStream>(streams, std::move(id));
  return response;
}

// For "/__shell/reply/r7?stream=s1" the name is "r7" and the stream "s1". on_get has already
// matched the prefix, so substr stays in range. Taking a body removes it, so each can be fetched
// once.
HttpResponse HeadlessShell::Impl::reply_body(const HttpRequest& request) {
  const std::string_view name = std::string_view(request.path).substr(kReplyPaths.size());
  auto body = streams->take_body(std::string(request.query_value("stream")), name);
  // Taken already, never made, another stream's, or its stream has closed: all look the same.
  if (!body) return refuse(404, "no such reply");
  // The numbers form is binary before its text.
  const bool numbers = body->form == BodyForm::numbers;
  HttpResponse response = with_body(200, std::move(body->text),
                                    numbers ? "application/octet-stream" : "application/json");
  // A plain JSON reply carries no form header; rows are still JSON text and differ from it only by
  // this header.
  if (body->form == BodyForm::rows) response.headers.emplace_back(kBodyFormHeader, "rows");
  if (numbers) response.headers.emplace_back(kBodyFormHeader, "numbers");
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

// Answers 202 as soon as the call is queued. The command's own success or failure arrives later on
// the event stream.
HttpResponse HeadlessShell::Impl::invoke(const HttpRequest& request) {
  // One `POST /__shell/invoke` body.
  auto call = read_page_call<true>(request.body);
  if (!call) return refuse(400, std::move(call).error());
  // Without an open stream the reply would have nowhere to go, so the call is turned away before
  // it runs.
  if (!streams->contains(call->stream)) return refuse(409, "unknown event stream");
  Call delivered{std::move(call->command), std::move(call->args),
                 responder(call->stream, call->id)};
  // Moves the work from the server's side to the thread in run(). The lambda is mutable so that it
  // can move the call out of its capture.
  loop.post(
      [this, delivered = std::move(delivered)]() mutable { core.deliver(std::move(delivered)); });
  return empty_answer(202);
}

// The flag is shared by all copies of the callback, and exchange lets just one of several racing
// answers through. The weak pointer turns an answer that comes after the streams are gone into a
// no-op.
Responder HeadlessShell::Impl::responder(std::string stream, std::uint64_t call_id) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return Responder([weak = std::weak_ptr<EventStreams>(streams), stream = std::move(stream),
                    call_id, answered](bool ok, std::string json) {
    // A call is answered once; a later answer is dropped.
    if (answered->exchange(true)) return;
    if (auto open = weak.lock()) open->reply(stream, call_id, ok, std::move(json));
  });
}

// Reached only with test hooks on, since on_post admits the path only then. Text that is not JSON
// and JSON of the wrong shape get the same 400.
HttpResponse HeadlessShell::Impl::queue_dialog_answer(const HttpRequest& request) {
  auto body = json::parse(request.body);
  if (!body || !native.queue_answer(*body)) {
    return refuse(400,
                  "invalid answer: expected {\"kind\": \"open\" or \"save\", \"answer\": null, a "
                  "path or, for open, a list of paths}");
  }
  return empty_answer(204);
}

HttpResponse HeadlessShell::Impl::serve_page(const HttpRequest& request) {
  // A missing header reads as empty text. The views point into request, which outlives their use
  // here.
  auto header_text = [&request](std::string_view name) {
    const std::string* value = request.header(name);
    return value != nullptr ? std::string_view(*value) : std::string_view();
  };
  auto file = page_answer(
      config.assets, {request.path, header_text("accept-encoding"), header_text("if-none-match")},
      config.start_page);
  if (!file) return refuse(404, "not found");
  // A 304 goes without a body because the browser already has the page. Otherwise HTML gets the
  // bridge tag added, and other files are sent as they are.
  HttpResponse response =
      file->status == 304
          ? empty_answer(304)
          : with_body(200,
                      make_buffer(file->html ? with_bridge_tag(file->body) : std::move(file->body)),
                      file->mime);
  for (auto& header : file->headers)
    response.headers.push_back(std::move(header));
  // Only HTML carries the policy, a 304 for an HTML page included.
  if (file->html) response.headers.emplace_back("Content-Security-Policy", policy);
  return response;
}

Expected<std::unique_ptr<HeadlessShell>, std::string> HeadlessShell::start(
    const ShellConfig& config, const HeadlessOptions& options, Application application) {
  // A page that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto impl = std::make_unique<Impl>(config, options, std::move(application));
  // Setup comes before listen, so a failing application never binds the port.
  if (auto failure = impl->core.setup()) return unexpected(std::move(*failure));
  if (auto failure = impl->listen()) return unexpected(std::move(*failure));
  return std::make_unique<HeadlessShell>(std::move(impl));
}

HeadlessShell::HeadlessShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because the unique_ptr can destroy Impl only where that type is complete.
HeadlessShell::~HeadlessShell() = default;

std::uint16_t HeadlessShell::port() const {
  return impl_->port;
}

const std::string& HeadlessShell::login_url() const {
  return impl_->login_url;
}

// Blocks until stop(). Calls that were queued before it starts are kept by the loop and delivered
// then.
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
  // signals is declared after shell and so destroyed before it, which keeps its callback from
  // using a shell that is gone.
  HeadlessShell& running = **shell;
  // Caught before the line goes out: whoever reads it may stop the program at once.
  StopSignals signals([&running] { running.stop(); });
  std::printf("%s\n", running.login_url().c_str());
  // Output to a pipe is buffered, and run() blocks, so without the flush a launching program could
  // wait for the link indefinitely.
  std::fflush(stdout);
  running.run();
  return 0;
}

}  // namespace veltrane::shell
