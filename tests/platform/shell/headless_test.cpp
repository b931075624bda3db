// The headless transport on loopback, in process, with the fake application: login, the request
// checks, calls and their replies on the page's stream, events in order, the opener's scope, the
// page files and start-up failures.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_application.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/headless.hpp"
#include "raw_client.hpp"
#include "support/patience.hpp"

namespace veltrane::shell {
namespace {

using namespace std::chrono_literals;
using test_support::patient;
using testing::fake_application;
using testing::FakeOptions;
using testing::RawClient;
using testing::status_line;
using testing::test_config;

// Port 0 lets the system pick a free port, which is read back from the started shell. Only the
// test of a port in use passes a fixed one.
HeadlessOptions options_for(std::uint16_t port, bool test_hooks = false, ServerLimits server = {},
                            std::size_t large_reply_bytes = kLargeReplyBytes,
                            ParkedLimits parked = {}) {
  HeadlessOptions options;
  options.port = port;
  options.test_hooks = test_hooks;
  options.server = server;
  options.large_reply_bytes = large_reply_bytes;
  options.parked = parked;
  return options;
}

// A headless shell on a free port, its main loop on a thread of its own.
class RunningShell {
 public:
  // Starts and runs the shell on one new thread and returns once the start has succeeded or
  // failed. Setup's error comes back from start(), so setup runs on the thread that later sits in
  // run(), which is what the on_main_thread command compares. A failed start does not throw:
  // shell_ stays null and error() holds the text, so error() has to be looked at before shell(),
  // port() or client() is used.
  explicit RunningShell(bool test_hooks = false, FakeOptions fake = {}, ServerLimits server = {},
                        std::size_t large_reply_bytes = kLargeReplyBytes,
                        ParkedLimits parked = {}) {
    std::promise<std::string> started;
    // Started in the body and not in the initializer list, because shell_ and error_ are declared
    // after thread_ and must exist before the thread writes to shell_. The lambda holds the
    // parameters and the promise by reference; waiting on the future below keeps them alive for
    // it.
    thread_ = std::thread([&] {
      auto shell = HeadlessShell::start(
          test_config(), options_for(0, test_hooks, server, large_reply_bytes, parked),
          fake_application(fake));
      if (!shell) {
        started.set_value(shell.error());
        return;
      }
      // Set before the promise, so the constructor's thread sees it once get() returns. After
      // set_value this thread uses only the member, as the constructor's locals may be gone by
      // then.
      shell_ = std::move(*shell);
      started.set_value("");
      shell_->run();
    });
    error_ = started.get_future().get();
  }
  // Without stop() the shell would stay in run() and the join would not return. After a failed
  // start there is no shell to stop, but the thread still has to be joined.
  ~RunningShell() {
    if (shell_) shell_->stop();
    thread_.join();
  }

  const std::string& error() const { return error_; }
  HeadlessShell& shell() { return *shell_; }
  int port() const { return shell_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string origin() const { return "http://" + host(); }
  // A new client each time, so requests share no connection or headers through it. The session
  // cookie has to be passed with each request that needs it.
  httplib::Client client() const { return httplib::Client("127.0.0.1", port()); }

  // The session cookie, "name=value", from a login.
  std::string login() {
    std::string url = shell_->login_url();
    auto response = client().Get(url.substr(url.find("/__shell/")));
    if (!response) return {};
    std::string cookie = response->get_header_value("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

 private:
  std::thread thread_;
  std::unique_ptr<HeadlessShell> shell_;
  std::string error_;
};

// One page's event stream, read on a thread of its own.
class EventReader {
 public:
  EventReader(int port, const std::string& cookie) : client_("127.0.0.1", port) {
    client_.set_read_timeout(30, 0);
    // Get returns only when the stream is over or could not be opened, so it needs a thread of its
    // own. That thread starts in the body because the mutex, the buffer and the queue it uses are
    // declared after thread_. A failed connection also sets ended_, so it shows up as an early end
    // and not as a full timeout.
    thread_ = std::thread([this, cookie] {
      client_.Get(
          "/__shell/events", httplib::Headers{{"Cookie", cookie}},
          [this](const httplib::Response& response) {
            std::lock_guard lock(mutex_);
            status_ = response.status;
            return true;
          },
          [this](const char* data, std::size_t size) {
            feed(std::string_view(data, size));
            return true;
          });
      // Changed under the mutex, so that a waiter in next() or ended() cannot miss it between its
      // check and its sleep.
      std::lock_guard lock(mutex_);
      ended_ = true;
      wake_.notify_all();
    });
  }
  ~EventReader() {
    // Breaks the connection under the blocked Get, which then returns. Without it the join would
    // last as long as the stream.
    client_.stop();
    thread_.join();
  }

  // The next message, or nothing when none comes in time.
  std::optional<json::Value> next(std::chrono::milliseconds timeout = patient(5s)) {
    // Messages that came before the end are still handed out after it, as ended_ only cuts the
    // wait short. No message means either that the time ran out or that the stream ended with an
    // empty queue. A test that expects silence on an open stream therefore spends the whole
    // timeout.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [this] { return !messages_.empty() || ended_; });
    if (messages_.empty()) return std::nullopt;
    json::Value message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }
  // The id of the first message, the stream's greeting.
  std::string hello() {
    // Takes the greeting off the queue, so it is called once and before any next(). After it,
    // next() starts with the first event or reply.
    auto message = next();
    if (!message || message->find("stream") == nullptr) return {};
    return message->find("stream")->as_string();
  }
  bool ended(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [this] { return ended_; });
  }

 private:
  // Chunks from the network need not match frames, so bytes gather in buffer_ until a blank line
  // closes a frame. Given two complete frames and half of a third, the loop queues two messages
  // and leaves the half for the next chunk.
  void feed(std::string_view data) {
    std::lock_guard lock(mutex_);
    buffer_.append(data);
    for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
      std::string frame = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      if (!frame.starts_with("data: ")) continue;  // a keep-alive comment
      // Skips the six characters of "data: ". A frame that does not parse is dropped without a
      // trace, so a test sees it as a missing message.
      if (auto message = json::parse(frame.substr(6))) messages_.push_back(std::move(*message));
      wake_.notify_all();
    }
  }

  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string buffer_;
  std::deque<json::Value> messages_;
  int status_ = 0;
  bool ended_ = false;
};

// Gives the field as JSON text, so a string keeps its quotes: an id of 7 gives 7, but the type
// gives "reply" with the quotes. The mark for a missing field is not JSON, so it cannot equal the
// text of a real value.
std::string field_text(const json::Value& message, const char* key) {
  const json::Value* value = message.find(key);
  return value == nullptr ? "<absent>" : json::compact_text(*value);
}

// GoogleTest makes a new fixture object for each test, so each test has its own shell, port and
// token. Subclasses pass their limits through the constructor because the shell already starts in
// the initializer list, before SetUp.
class HeadlessTest : public ::testing::Test {
 protected:
  explicit HeadlessTest(bool test_hooks = false, ServerLimits server = {},
                        std::size_t large_reply_bytes = kLargeReplyBytes, ParkedLimits parked = {})
      : shell_(test_hooks, {}, server, large_reply_bytes, parked) {}

  // These checks cannot move into the constructor, as the ASSERT macros return from the function
  // they stand in. A fatal failure here skips the test body, so the tests can rely on a running
  // shell and a filled cookie_.
  void SetUp() override {
    ASSERT_EQ(shell_.error(), "");
    cookie_ = shell_.login();
    ASSERT_FALSE(cookie_.empty());
  }

  httplib::Headers session() const { return {{"Cookie", cookie_}}; }

  // Returns only the HTTP answer: 202 means that the call was accepted, and its reply comes later
  // on the given stream. The args must be valid JSON, since the result of the parse is used
  // directly.
  httplib::Result post_call(const std::string& stream, std::uint64_t id, const std::string& command,
                            const std::string& args = "{}") {
    json::Writer body;
    body.begin_object();
    body.key("stream");
    body.string(stream);
    body.key("id");
    body.number(id);
    body.key("command");
    body.string(command);
    body.key("args");
    body.value(*json::parse(args));
    body.end_object();
    return shell_.client().Post("/__shell/invoke", session(), body.text(), "application/json");
  }

  // Calls a command through `reader`'s stream and returns its reply message.
  json::Value call(EventReader& reader, const std::string& stream, const std::string& command,
                   const std::string& args = "{}") {
    // Ids count up from 1 within a test. The reply is taken to be the very next message, so
    // `reader` must be the one that reads `stream`, its greeting must already be taken, and the
    // command must emit no events.
    auto accepted = post_call(stream, ++last_id_, command, args);
    EXPECT_TRUE(accepted && accepted->status == 202) << command;
    auto reply = reader.next();
    EXPECT_TRUE(reply.has_value()) << command;
    if (!reply) return {};
    EXPECT_EQ(field_text(*reply, "type"), R"("reply")");
    EXPECT_EQ(field_text(*reply, "id"), std::to_string(last_id_));
    return *reply;
  }

  // The expected value is parsed, so comparisons are between JSON values and do not depend on
  // spacing in a test's text.
  static json::Value answer(bool ok, const std::string& value_json) {
    return json::Value::object({{"ok", ok}, {"value", *json::parse(value_json)}});
  }
  // Leaves out the type and the id, which call() has already checked. The reply must carry both
  // fields: the announcement of a large reply has a body in place of its value and does not fit
  // here.
  static json::Value answer_of(const json::Value& reply) {
    return json::Value::object({{"ok", *reply.find("ok")}, {"value", *reply.find("value")}});
  }

  RunningShell shell_;
  std::string cookie_;
  std::uint64_t last_id_ = 0;
};

class HeadlessTestHooksTest : public HeadlessTest {
 protected:
  HeadlessTestHooksTest() : HeadlessTest(true) {}
};

// Also true for empty text, so the length has to be checked apart.
bool lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST_F(HeadlessTest, LoginLinkCarriesAFreshTokenAndSetsTheSessionCookie) {
  const std::string prefix = shell_.origin() + "/__shell/login?token=";
  const std::string& url = shell_.shell().login_url();
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  std::string token = url.substr(prefix.size());
  EXPECT_EQ(token.size(), 32u);
  EXPECT_TRUE(lower_hex(token)) << token;

  // SetUp has already logged in with this link, so the request also shows that the link works more
  // than once.
  auto response = shell_.client().Get(url.substr(url.find("/__shell/")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 303);
  EXPECT_EQ(response->get_header_value("Location"), "/");
  EXPECT_EQ(response->get_header_value("Set-Cookie"),
            "shell-session-" + std::to_string(shell_.port()) + "=" + token +
                "; Path=/; HttpOnly; SameSite=Strict");

  RunningShell other;
  // Compared from "token=" on, because the ports differ and the whole links would be unequal even
  // with the same token.
  EXPECT_NE(other.shell().login_url().substr(other.shell().login_url().find("token=")),
            url.substr(url.find("token=")));
}

TEST_F(HeadlessTest, LoginRefusesAWrongToken) {
  for (const char* path : {"/__shell/login", "/__shell/login?token=",
                           "/__shell/login?token=00000000000000000000000000000000"}) {
    auto response = shell_.client().Get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 403) << path;
    EXPECT_FALSE(response->has_header("Set-Cookie")) << path;
  }
}

TEST_F(HeadlessTest, RefusesRequestsWithoutTheCookieOrFromAnotherHostOrOrigin) {
  const std::string port = std::to_string(shell_.port());
  // The bare token, so that the case with another port's cookie has the right value under the
  // wrong name and fails for the name alone.
  const std::string value = cookie_.substr(cookie_.find('=') + 1);
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"no cookie", "/__shell/bridge.js", {}, 403},
      {"no cookie", "/__shell/events", {}, 403},
      {"wrong cookie", "/__shell/bridge.js", {{"Cookie", "shell-session-" + port + "=abc"}}, 403},
      {"another port's cookie",
       "/__shell/bridge.js",
       {{"Cookie", "shell-session-1=" + value}},
       403},
      {"foreign origin",
       "/__shell/bridge.js",
       {{"Cookie", cookie_}, {"Origin", "http://evil.example"}},
       403},
      {"other name for the host",
       "/__shell/bridge.js",
       {{"Cookie", cookie_}, {"Origin", "http://localhost:" + port}},
       403},
      {"opaque origin", "/__shell/bridge.js", {{"Cookie", cookie_}, {"Origin", "null"}}, 403},
      {"foreign host",
       "/__shell/bridge.js",
       {{"Cookie", cookie_}, {"Host", "evil.example:" + port}},
       403},
      {"foreign host", "/", {{"Host", "evil.example"}}, 403},
      {"foreign host at login",
       shell_.shell().login_url().substr(shell_.origin().size()),
       {{"Host", "localhost:" + port}},
       403},
      {"among other cookies", "/__shell/bridge.js", {{"Cookie", "a=1; " + cookie_ + "; b=2"}}, 200},
      {"own origin", "/__shell/bridge.js", {{"Cookie", cookie_}, {"Origin", shell_.origin()}}, 200},
      {"page files need no cookie", "/", {}, 200},
  };
  for (const Case& c : cases) {
    auto response = shell_.client().Get(c.path, c.headers);
    ASSERT_TRUE(response) << c.what;
    EXPECT_EQ(response->status, c.status) << c.what;
    // Checked on the accepted requests as well: without this header a browser does not let a
    // script of another origin read the answer.
    EXPECT_FALSE(response->has_header("Access-Control-Allow-Origin")) << c.what;
  }

  EventReader reader(shell_.port(), cookie_);
  std::string stream = reader.hello();
  auto refused = shell_.client().Post(
      "/__shell/invoke", {{"Origin", "http://evil.example"}, {"Cookie", cookie_}},
      R"({"stream":")" + stream + R"(","id":1,"command":"echo","args":{}})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  // The 403 alone would not show that the command stayed unrun. An echo that had run would have
  // put its reply on this stream.
  EXPECT_FALSE(reader.next(200ms).has_value());
}

TEST_F(HeadlessTest, InvokeTakesOnlyWellFormedJsonCalls) {
  EventReader reader(shell_.port(), cookie_);
  std::string stream = reader.hello();
  struct Case {
    std::string body;
    std::string type;
    int status;
  };
  // 415 stands for the media type, 400 for a body that is not a proper call, and 409 for a proper
  // call to a stream that does not exist. The last case shows that the media type is matched
  // without regard to case and may carry parameters. It is the only one accepted, so the cases can
  // share the id 1.
  const Case cases[] = {
      {R"({"stream":")" + stream + R"(","id":1,"command":"echo"})", "text/plain", 415},
      {R"({"stream":")" + stream + R"(","id":1,"command":"echo"})", "", 415},
      {"{", "application/json", 400},
      {R"({"id":1,"command":"echo"})", "application/json", 400},
      {R"({"stream":")" + stream + R"(","command":"echo"})", "application/json", 400},
      {R"({"stream":")" + stream + R"(","id":-1,"command":"echo"})", "application/json", 400},
      {R"({"stream":")" + stream + R"(","id":1,"command":"echo","args":[1]})", "application/json",
       400},
      {R"({"stream":"no-such-stream","id":1,"command":"echo"})", "application/json", 409},
      {R"({"stream":")" + stream + R"(","id":1,"command":"echo"})",
       "Application/JSON; charset=utf-8", 202},
  };
  for (const Case& c : cases) {
    auto response = shell_.client().Post("/__shell/invoke", session(), c.body, c.type.c_str());
    ASSERT_TRUE(response) << c.body;
    EXPECT_EQ(response->status, c.status) << c.type << " " << c.body;
  }
  auto reply = reader.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(answer_of(*reply), answer(true, "{}"));  // missing args are an empty object
}

TEST_F(HeadlessTest, RepliesGoToTheStreamThatAskedAndEventsToEveryStream) {
  EventReader a(shell_.port(), cookie_);
  EventReader b(shell_.port(), cookie_);
  // Both greetings are read before anything is called. They show that the streams are open, and
  // left in the queue they would be taken for the first reply or event.
  std::string stream_a = a.hello();
  std::string stream_b = b.hello();
  ASSERT_NE(stream_a, stream_b);

  json::Value reply = call(a, stream_a, "echo", R"({"query":{"limit":10000}})");
  EXPECT_EQ(answer_of(reply), answer(true, R"({"query":{"limit":10000}})"));

  // The first thing b sees is the next event, so the reply did not reach it.
  ASSERT_EQ(post_call(stream_a, 99, "emit_then_reply", R"({"count":1})")->status, 202);
  auto seen = b.next();
  ASSERT_TRUE(seen);
  EXPECT_EQ(field_text(*seen, "type"), R"("event")");
}

TEST_F(HeadlessTest, EventsEmittedBeforeAReplyArriveBeforeIt) {
  EventReader page(shell_.port(), cookie_);
  EventReader other(shell_.port(), cookie_);
  std::string stream = page.hello();
  other.hello();
  ASSERT_EQ(post_call(stream, 1, "emit_then_reply", R"({"count":25})")->status, 202);
  // Each reader collects on its own thread, so the second stream's 25 events wait in its queue
  // while the first's are checked. The order between the two streams is not compared.
  for (EventReader* reader : {&page, &other}) {
    for (int i = 0; i < 25; ++i) {
      auto message = reader->next();
      ASSERT_TRUE(message) << i;
      EXPECT_EQ(field_text(*message, "event"), R"("fake-progress")");
      EXPECT_EQ(field_text(*message, "payload"), R"({"n":)" + std::to_string(i) + "}");
    }
  }
  auto reply = page.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(field_text(*reply, "id"), "1");
  EXPECT_EQ(answer_of(*reply), answer(true, R"("done")"));
  EXPECT_FALSE(other.next(200ms).has_value());
}

// A large reply keeps its place after the events emitted before it, as an announcement whose
// body its own stream fetches once, under the checks of every bridge request.
TEST_F(HeadlessTest, ALargeReplyIsAnnouncedInItsPlaceAndFetchedOnceByItsStream) {
  EventReader page(shell_.port(), cookie_);
  EventReader other(shell_.port(), cookie_);
  const std::string stream = page.hello();
  const std::string other_stream = other.hello();
  // The JSON text of the reply is the padding plus 6 bytes, for the word done and two quotes. A
  // padding of kLargeReplyBytes thus puts it 6 bytes over that size.
  const std::string args = R"({"count":3,"padding":)" + std::to_string(kLargeReplyBytes) + "}";
  ASSERT_EQ(post_call(stream, 1, "emit_then_reply", args)->status, 202);
  for (int i = 0; i < 3; ++i) {
    auto message = page.next();
    ASSERT_TRUE(message) << i;
    EXPECT_EQ(field_text(*message, "payload"), R"({"n":)" + std::to_string(i) + "}");
  }
  auto announced = page.next();
  ASSERT_TRUE(announced);
  EXPECT_EQ(field_text(*announced, "id"), "1");
  EXPECT_EQ(field_text(*announced, "ok"), "true");
  // The announcement has no value at all; its body field holds the name under which the value can
  // be fetched.
  EXPECT_EQ(announced->find("value"), nullptr);
  ASSERT_NE(announced->find("body"), nullptr);
  const std::string name = announced->find("body")->as_string();
  ASSERT_EQ(name.size(), 32u);
  const std::string path = "/__shell/reply/" + name + "?stream=";

  struct Refused {
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // The id of another stream gets the same 404 as a name that does not exist, while a missing
  // cookie or a foreign origin gets 403. These requests run before the good fetch, which thereby
  // also shows that a refused request does not use up the body.
  const Refused refused[] = {
      {path + other_stream, session(), 404},
      {path, session(), 404},
      {path + stream, {}, 403},
      {path + stream, {{"Cookie", cookie_}, {"Origin", "http://evil.example"}}, 403},
      {"/__shell/reply/" + std::string(32, '0') + "?stream=" + stream, session(), 404},
  };
  for (const Refused& r : refused) {
    auto response = shell_.client().Get(r.path, r.headers);
    ASSERT_TRUE(response) << r.path;
    EXPECT_EQ(response->status, r.status) << r.path;
  }
  auto body = shell_.client().Get(path + stream, session());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status, 200);
  EXPECT_EQ(body->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(body->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(body->body, "\"done" + std::string(kLargeReplyBytes, '.') + "\"");
  // The same request as the one that just succeeded, with the same cookie and stream, so the 404
  // can only come from the body having been handed out.
  auto again = shell_.client().Get(path + stream, session());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);

  // Just under the size, a reply still takes the stream.
  const std::string small = R"({"count":0,"padding":)" + std::to_string(kLargeReplyBytes - 7) + "}";
  // The dots plus 6 bytes make kLargeReplyBytes - 1 here, and the reply carries its value. The
  // length expected below adds 4 and not 6, because the parsed string no longer has its quotes.
  json::Value reply = call(page, stream, "emit_then_reply", small);
  EXPECT_EQ(reply.find("body"), nullptr);
  ASSERT_NE(reply.find("value"), nullptr);
  EXPECT_EQ(reply.find("value")->as_string().size(), kLargeReplyBytes - 7 + 4);
}

TEST_F(HeadlessTest, AnswersCommandsAsTheCoreDoes) {
  EventReader page(shell_.port(), cookie_);
  std::string stream = page.hello();
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* value;
  };
  // An unknown command, for which the fake invoke returns false, and a command that throws both
  // come back as rejections. The file URL is stopped by the scope, while the https one passes the
  // scope and fails only for want of an opener. Dialogs without a queued answer resolve null. The
  // cases after shell:window.close still get their answers, so that command does not end a
  // headless shell.
  const Case cases[] = {
      {"list_Stations", "{}", false, R"("Command list_Stations not found")"},
      {"fail", R"({"message":"HYDAT is not installed"})", false, R"("HYDAT is not installed")"},
      {"throw", "{}", false, R"("the fake command threw")"},
      {"on_main_thread", "{}", true, "true"},
      {"shell:window.set_title", "{}", false,
       R"("shell command shell:window.set_title is not allowed")"},
      {"shell:window.is_maximized", "{}", true, "false"},
      {"shell:window.minimize", "{}", true, "null"},
      {"shell:window.toggle_maximize", "{}", true, "null"},
      {"shell:window.start_dragging", "{}", true, "null"},
      {"shell:window.close", "{}", true, "null"},
      {"shell:dialog.open", R"({"multiple":true,"directory":false,"filters":[]})", true, "null"},
      {"shell:dialog.save", R"({"defaultPath":"a.csv","filters":[]})", true, "null"},
      {"shell:opener.open_url", R"({"url":"file:///etc/passwd"})", false,
       R"("url not allowed by the opener's scope: file:///etc/passwd")"},
      {"shell:opener.open_url", R"({"url":"https://wateroffice.ec.gc.ca"})", false,
       R"("the opener is not available in the headless shell")"},
      {"shell:opener.open_path", R"({"path":"/etc/passwd"})", false,
       R"("path not allowed by the opener's scope: /etc/passwd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_of(call(page, stream, c.command, c.args)), answer(c.ok, c.value)) << c.command;
  }
}

TEST_F(HeadlessTest, TestHooksDoNotExistWithoutTheFlag) {
  // Sent with a valid session, so the 404 speaks of a route that does not exist and not of a
  // missing login.
  auto log = shell_.client().Get("/__shell/test/opener-log", session());
  ASSERT_TRUE(log);
  EXPECT_EQ(log->status, 404);
  auto queued =
      shell_.client().Post("/__shell/test/dialog-answer", session(),
                           R"({"kind":"save","answer":"/tmp/a.csv"})", "application/json");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 404);
}

TEST_F(HeadlessTestHooksTest, QueuedDialogAnswersAndTheOpenersLog) {
  EventReader page(shell_.port(), cookie_);
  std::string stream = page.hello();
  // Gives 0 when no answer came at all, so a broken connection shows up as a wrong status in the
  // checks below.
  auto queue = [&](const std::string& body) {
    auto response =
        shell_.client().Post("/__shell/test/dialog-answer", session(), body, "application/json");
    return response ? response->status : 0;
  };
  // The save answer is a single path and the open answer a list of them. A list for save, a kind
  // that is neither of the two, and a list with a number in it are each refused and queue nothing.
  EXPECT_EQ(queue(R"({"kind":"save","answer":"/tmp/exports/a.csv"})"), 204);
  EXPECT_EQ(queue(R"({"kind":"open","answer":["/b/x.shp","/b/x.dbf"]})"), 204);
  EXPECT_EQ(queue(R"({"kind":"save","answer":["/a","/b"]})"), 400);
  EXPECT_EQ(queue(R"({"kind":"message","answer":null})"), 400);
  EXPECT_EQ(queue(R"({"kind":"open","answer":[1]})"), 400);

  EXPECT_EQ(answer_of(call(page, stream, "shell:dialog.save", R"({"defaultPath":"a.csv"})")),
            answer(true, R"("/tmp/exports/a.csv")"));
  // An answer is used once, and the two kinds are kept apart: the only save answer is spent, so
  // this gives null although an open answer is still waiting.
  EXPECT_EQ(answer_of(call(page, stream, "shell:dialog.save", R"({"defaultPath":"b.csv"})")),
            answer(true, "null"));
  EXPECT_EQ(answer_of(call(page, stream, "shell:dialog.open", R"({"multiple":true})")),
            answer(true, R"(["/b/x.shp","/b/x.dbf"])"));

  // This text means that the request passed the scope and then found no opener. So
  // /tmp/exports/a.csv, which the save dialog has just returned, is in scope, whereas /tmp/b.csv,
  // which no dialog returned, is refused with the other text.
  const std::string refusal = R"("the opener is not available in the headless shell")";
  EXPECT_EQ(
      answer_of(call(page, stream, "shell:opener.open_path", R"({"path":"/tmp/exports/a.csv"})")),
      answer(false, refusal));
  EXPECT_EQ(answer_of(call(page, stream, "shell:opener.open_path", R"({"path":"/tmp/b.csv"})")),
            answer(false, R"("path not allowed by the opener's scope: /tmp/b.csv")"));
  // The fake command calls the host's grant_path, so this file passes the scope although no dialog
  // has named it.
  call(page, stream, "grant", R"({"path":"/tmp/exports/a.csv.metadata.json"})");
  EXPECT_EQ(answer_of(call(page, stream, "shell:opener.show_in_folder",
                           R"({"paths":["/tmp/exports/a.csv.metadata.json"]})")),
            answer(false, refusal));
  EXPECT_EQ(answer_of(call(page, stream, "shell:opener.open_url", R"({"url":"tel:+16135550100"})")),
            answer(false, refusal));

  auto log = shell_.client().Get("/__shell/test/opener-log", session());
  ASSERT_TRUE(log);
  EXPECT_EQ(log->get_header_value("Content-Type"), "application/json");
  // Only requests that passed the scope are logged, so /tmp/b.csv is absent. The comparison is of
  // exact text, so the order of the keys counts too.
  EXPECT_EQ(
      log->body,
      R"([{"args":{"path":"/tmp/exports/a.csv"},"command":"shell:opener.open_path"},)"
      R"({"args":{"paths":["/tmp/exports/a.csv.metadata.json"]},"command":"shell:opener.show_in_folder"},)"
      R"({"args":{"url":"tel:+16135550100"},"command":"shell:opener.open_url"}])");
  auto dialogs = shell_.client().Get("/__shell/test/dialog-log", session());
  ASSERT_TRUE(dialogs);
  // The dialog that got no answer is logged as well. The args are not just what the page sent: the
  // save calls gave no filters and the open call no directory, yet the log shows them with empty
  // and false values.
  EXPECT_EQ(
      dialogs->body,
      R"([{"args":{"defaultPath":"a.csv","filters":[]},"command":"shell:dialog.save"},)"
      R"({"args":{"defaultPath":"b.csv","filters":[]},"command":"shell:dialog.save"},)"
      R"({"args":{"directory":false,"filters":[],"multiple":true},"command":"shell:dialog.open"}])");
}

TEST_F(HeadlessTest, ServesThePageFilesWithTheirTypesAndThePolicyOnHtml) {
  // Built with the shell's own function, so this test checks which responses carry the policy and
  // not its wording. The test on framing looks at the text.
  const std::string policy = page_policy(test_config());
  struct Case {
    const char* path;
    const char* mime;
    bool html;
  };
  // A path with no file behind it gets the start page and a 200, even when it looks like a script,
  // and a query does not change that. A page that handles its own routes can thus be loaded at one
  // of them.
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", true},
      {"/index.html", "text/html; charset=utf-8", true},
      {"/station/05BB001?embed=1", "text/html; charset=utf-8", true},
      {"/assets/missing-D8J8wprT.js", "text/html; charset=utf-8", true},
      {"/assets/app.js", "text/javascript", false},
      {"/assets/worker.js", "text/javascript", false},
      {"/assets/style.css", "text/css", false},
      {"/icon.png", "image/png", false},
      {"/assets/font.woff2", "font/woff2", false},
      {"/__shell/bridge.js", "text/javascript", false},
  };
  for (const Case& c : cases) {
    auto response = shell_.client().Get(c.path, session());
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, 200) << c.path;
    EXPECT_EQ(response->get_header_value("Content-Type"), c.mime) << c.path;
    // A missing header reads as an empty string, so for the other types this checks that no policy
    // is sent.
    EXPECT_EQ(response->get_header_value("Content-Security-Policy"), c.html ? policy : "")
        << c.path;
    if (c.html) {
      // The tag has to come first in the head. Such scripts run in document order, so the bridge
      // is in place before the page's own scripts start.
      EXPECT_NE(response->body.find("<head><script src=\"/__shell/bridge.js\"></script>"),
                std::string::npos)
          << c.path;
    }
  }
  auto png = shell_.client().Get("/icon.png");
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->body.starts_with("\x89PNG\r\n"));
  auto unknown = shell_.client().Get("/__shell/nothing", session());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  auto posted = shell_.client().Post("/", session(), "{}", "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
}

TEST_F(HeadlessTest, SendsStoredBrotliAndAnswersAHeldCopyWith304) {
  httplib::Client client = shell_.client();
  // Otherwise the client would unpack the body, which could then not be compared with the stored
  // compressed bytes.
  client.set_decompress(false);
  const AssetEntry& script = *test_config().assets.find("/assets/app.js");
  auto first = client.Get("/assets/app.js", {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(first->body, script.compressed);
  const std::string etag = first->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());

  auto again =
      client.Get("/assets/app.js", {{"Accept-Encoding", "gzip, br"}, {"If-None-Match", etag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");
  EXPECT_FALSE(again->has_header("Content-Length"));
  EXPECT_EQ(again->get_header_value("ETag"), etag);

  // The start page keeps its policy and its bridge tag, and is checked on every use.
  auto page = client.Get("/", {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(page);
  // The page comes without an encoding although the client accepts br. With unpacking turned off,
  // that is also what lets the search for the bridge tag below work on plain text.
  EXPECT_EQ(page->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
  EXPECT_NE(page->body.find("/__shell/bridge.js"), std::string::npos);
  // A browser updates the headers of its held copy from a 304, so the policy has to be on this
  // answer as well.
  auto held = client.Get("/", {{"If-None-Match", page->get_header_value("ETag")}});
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 304);
  EXPECT_EQ(held->get_header_value("Content-Security-Policy"), page_policy(test_config()));
}

TEST_F(HeadlessTest, NoFileIsTakenForAnotherTypeAndNoSiteMayFrameThePage) {
  for (const char* path : {"/", "/assets/app.js", "/__shell/bridge.js"}) {
    auto response = shell_.client().Get(path, session());
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  auto page = shell_.client().Get("/");
  ASSERT_TRUE(page);
  // The policy in test_config() has neither of the two directives looked for here, so the shell
  // must add them itself.
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("base-uri 'none'"), std::string::npos) << policy;
}

// Each head is answered without a byte of its body sent: a body is read only once the request
// has passed its checks, and never past its cap.
TEST_F(HeadlessTest, RefusesRequestsOnTheirHeadBeforeReadingABody) {
  const std::string host = "Host: " + shell_.host() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string cookie = "Cookie: " + cookie_ + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  };
  // The statuses also show the order of the checks: 300 MB without a login gives 403 and not 413,
  // so the login is looked at before the size. The length 67108865 is one byte more than 64 MiB,
  // which is 67108864. A chunked body gets 411, as its size cannot be held against the cap in
  // advance. A second Host header is refused even when both agree, and an absolute target must
  // name this host.
  const Case cases[] = {
      {"300 MB to a page path",
       "POST / HTTP/1.1\r\n" + host + json + "Content-Length: 300000000\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"300 MB without login",
       "POST /__shell/invoke HTTP/1.1\r\n" + host + json + "Content-Length: 300000000\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"300 MB from another origin",
       "POST /__shell/invoke HTTP/1.1\r\n" + host + json + cookie +
           "Origin: http://evil.example\r\nContent-Length: 300000000\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"an invoke body past its cap",
       "POST /__shell/invoke HTTP/1.1\r\n" + host + json + cookie + "Content-Length: 67108865\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"a body of unknown length",
       "POST /__shell/invoke HTTP/1.1\r\n" + host + json + cookie +
           "Transfer-Encoding: chunked\r\n",
       "HTTP/1.1 411 Length Required"},
      {"a head past its cap",
       "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(40000, 'a') + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"two Host headers", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"two Host headers, ours twice", "GET / HTTP/1.1\r\n" + host + host,
       "HTTP/1.1 400 Bad Request"},
      {"an absolute target on another host", "GET http://evil.example/ HTTP/1.1\r\n" + host,
       "HTTP/1.1 400 Bad Request"},
      {"an absolute target on this host", "GET " + shell_.origin() + "/ HTTP/1.1\r\n" + host,
       "HTTP/1.1 200 OK"},
      {"a malformed request line", "GET /\r\n" + host, "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    RawClient client(shell_.port());
    ASSERT_TRUE(client.connected()) << c.what;
    // The extra blank line ends the head, and the body it promises never follows. A server that
    // waited for that body would send no status line, and the check would fail.
    ASSERT_TRUE(client.send(c.head + "\r\n")) << c.what;
    EXPECT_EQ(status_line(client.head()), c.status) << c.what;
  }
}

TEST_F(HeadlessTest, SlowClientsAndOpenStreamsDoNotStarveThePage) {
  // 32 clients stuck in the middle of their heads, and 32 open pages.
  std::vector<std::unique_ptr<RawClient>> tricklers;
  for (int i = 0; i < 32; ++i) {
    tricklers.push_back(std::make_unique<RawClient>(shell_.port()));
    // Without the closing blank line the head stays unfinished, so the server is left waiting for
    // the rest of it.
    tricklers.back()->send("GET / HTTP/1.1\r\nHost: " + shell_.host() + "\r\n");
  }
  std::vector<std::unique_ptr<EventReader>> pages;
  for (int i = 0; i < 32; ++i) {
    pages.push_back(std::make_unique<EventReader>(shell_.port(), cookie_));
  }
  for (auto& page : pages) {
    // A greeting from each page shows that all 32 streams are open before the clock starts.
    ASSERT_FALSE(page->hello().empty());
  }
  httplib::Client client = shell_.client();
  client.set_read_timeout(patient(3s));
  // The measured time covers a page load, a new stream and a call on it, with the 64 other
  // connections still held. It starts after they are set up, so their own cost does not count.
  auto started = std::chrono::steady_clock::now();
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EventReader last(shell_.port(), cookie_);
  std::string stream = last.hello();
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(answer_of(call(last, stream, "echo", R"({"a":1})")), answer(true, R"({"a":1})"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, patient(2s));
}

// Few slots, and fifty connections without a login that never finish their heads: the login
// link still signs a new page in, and the page's calls go through.
class FloodedShellTest : public HeadlessTest {
 protected:
  // The 50 strangers are far more than either limit: 4 connections without a login and 8 in all.
  // SetUp logs in before they arrive, so the login during the flood is made by the test itself.
  FloodedShellTest()
      : HeadlessTest(false, ServerLimits{.connections = 8, .unauthenticated_connections = 4}) {}
};

TEST_F(FloodedShellTest, APageLogsInAndCallsUnderAFloodOfStrangers) {
  // Kept in a vector so that the connections last until the end of the test and go on pressing for
  // slots while the page logs in.
  std::vector<std::unique_ptr<RawClient>> strangers;
  for (int i = 0; i < 50; ++i) {
    strangers.push_back(std::make_unique<RawClient>(shell_.port()));
    strangers.back()->send("GET / HTTP/1.1\r\nHost: " + shell_.host() + "\r\n");
  }
  const std::string url = shell_.shell().login_url();
  RawClient login(shell_.port());
  login.send("GET " + url.substr(url.find("/__shell/")) + " HTTP/1.1\r\nHost: " + shell_.host() +
             "\r\n\r\n");
  std::string head = login.head();
  EXPECT_EQ(status_line(head), "HTTP/1.1 303 See Other");
  // Logging in again gives the same cookie as in SetUp, so cookie_ can serve for the page opened
  // next.
  EXPECT_NE(head.find("Set-Cookie: " + cookie_ + ";"), std::string::npos) << head;

  EventReader page(shell_.port(), cookie_);
  std::string stream = page.hello();
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(answer_of(call(page, stream, "echo", R"({"a":1})")), answer(true, R"({"a":1})"));
}

// A parked body is not an unread frame: bodies far past the stream's bound, fetched or not yet,
// leave the stream as it is, and each is there when its page asks for it.
class ParkedBoundTest : public HeadlessTest {
 protected:
  static constexpr std::size_t kBound = 1 << 20;
  ParkedBoundTest() : HeadlessTest(false, ServerLimits{.stream_unread_bytes = kBound}) {}
};

TEST_F(ParkedBoundTest, BodiesPastTheStreamBoundKeepTheStreamAndAreFetchedLater) {
  EventReader page(shell_.port(), cookie_);
  const std::string stream = page.hello();
  ASSERT_FALSE(stream.empty());
  // Three bodies of 0.8 MiB, all parked at once before any is fetched.
  const std::size_t padding = kBound * 4 / 5;
  // With no count the command emits no events, so the next message is the announcement. The
  // padding is 1048576 * 4 / 5 = 838860 bytes: one body stays under the stream's bound, two pass
  // it, and three come to about 2.4 MiB.
  const std::string args = R"({"padding":)" + std::to_string(padding) + "}";
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(post_call(stream, ++last_id_, "emit_then_reply", args)->status, 202);
    auto announced = page.next();
    ASSERT_TRUE(announced);
    ASSERT_NE(announced->find("body"), nullptr);
    names.push_back(announced->find("body")->as_string());
  }
  // Were the parked bytes counted as unread, the stream would be well past its bound by now. The
  // id comes from the same counter as the three calls above, so it does not clash with theirs.
  EXPECT_EQ(answer_of(call(page, stream, "echo", R"({"n":4})")), answer(true, R"({"n":4})"));
  for (const std::string& name : names) {
    auto body = shell_.client().Get("/__shell/reply/" + name + "?stream=" + stream, session());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->status, 200);
    EXPECT_EQ(body->body, "\"done" + std::string(padding, '.') + "\"");
  }
}

// Bodies of 16 MiB, each far more than the sockets of a reader that takes nothing hold, under a
// stream's share of 40 MiB.
class ParkedShareTest : public HeadlessTest {
 protected:
  static constexpr std::size_t kPadding = 16 << 20;
  // Two bodies of 16 MiB fit into a share of 40 MiB, while a third would make 48. With a single
  // stream the total of 80 MiB is never reached, so a refusal here comes from the share.
  ParkedShareTest()
      : HeadlessTest(false, {}, kLargeReplyBytes,
                     ParkedLimits{.owner_bytes = 40 << 20, .total_bytes = 80 << 20}) {}

  // The name of a new parked body of the padding's size.
  std::string park(EventReader& page, const std::string& stream) {
    const std::string args = R"({"padding":)" + std::to_string(kPadding) + "}";
    EXPECT_EQ(post_call(stream, ++last_id_, "emit_then_reply", args)->status, 202);
    // Skips messages without a body and ends when none comes in time. The name is taken from the
    // announcement alone and does not prove that the body was kept: past the share a name still
    // arrives, but fetching it gives 404.
    for (auto message = page.next(); message; message = page.next()) {
      if (const json::Value* body = message->find("body")) return body->as_string();
    }
    ADD_FAILURE() << "no announcement";
    return {};
  }
  std::string fetch_request(const std::string& name, const std::string& stream) const {
    return "GET /__shell/reply/" + name + "?stream=" + stream +
           " HTTP/1.1\r\nHost: " + shell_.host() + "\r\nCookie: " + cookie_ + "\r\n\r\n";
  }
};

// A fetched body counts until its last byte is written: a page that fetches its bodies without
// reading them gets none past its share, and once it has read them its next body comes.
TEST_F(ParkedShareTest, ABodyCountsUntilItsLastByteIsWritten) {
  EventReader page(shell_.port(), cookie_);
  const std::string stream = page.hello();
  ASSERT_FALSE(stream.empty());
  const std::string expected_body = "\"done" + std::string(kPadding, '.') + "\"";
  std::vector<std::unique_ptr<RawClient>> readers;
  std::vector<std::string> received;  // the head and what came of the body with it
  for (int i = 0; i < 2; ++i) {
    const std::string name = park(page, stream);
    auto& reader = readers.emplace_back(std::make_unique<RawClient>(shell_.port(), 4096));
    ASSERT_TRUE(reader->send(fetch_request(name, stream)));
    // Stops as soon as the head is complete and then takes nothing more, so far the greater part
    // of the 16 MiB stays unsent and goes on counting. Some of the body may have come with the
    // head; it is kept for the count of bytes below.
    received.push_back(
        reader->receive([](const std::string& t) { return t.find("\r\n\r\n") != t.npos; }));
    EXPECT_EQ(status_line(received.back()), "HTTP/1.1 200 OK") << i;
  }
  // 48 MiB with this one, past the share, while the two before are still being sent.
  const std::string refused = park(page, stream);
  auto late = shell_.client().Get("/__shell/reply/" + refused + "?stream=" + stream, session());
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 404);

  for (std::size_t i = 0; i < readers.size(); ++i) {
    std::string& whole = received[i];
    // The whole response is the head, the 4 bytes of the blank line that ends it, and the body. In
    // the condition below, `whole` does not change until receive() returns, so its size is what
    // came earlier and `t` is what is new.
    const std::size_t length = whole.find("\r\n\r\n") + 4 + expected_body.size();
    readers[i]->widen_receive_buffer(1 << 20);
    whole += readers[i]->receive(
        [&](const std::string& t) { return whole.size() + t.size() >= length; });
    EXPECT_EQ(whole.size(), length) << i;
    EXPECT_TRUE(whole.ends_with(expected_body)) << i;
  }
  readers.clear();
  // Both earlier bodies have been read to their last byte, so the share has room again and this
  // one is kept.
  const std::string next = park(page, stream);
  auto body = shell_.client().Get("/__shell/reply/" + next + "?stream=" + stream, session());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status, 200);
  EXPECT_EQ(body->body, expected_body);
}

// A stream's write wait, short here: each time it runs out with the reply still unsent, the page
// has taken nothing for that long.
constexpr auto kShortHeartbeat = 100ms;

// No reply can reach a limit as large as std::size_t allows, so none is parked and even 16 MiB
// travels as one frame on the stream.
class StalledReaderTest : public HeadlessTest {
 protected:
  // Every reply on the stream, however large, as a page past the fetched road would take it.
  StalledReaderTest()
      : HeadlessTest(false, ServerLimits{.heartbeat = kShortHeartbeat},
                     std::numeric_limits<std::size_t>::max()) {}
};

// The page stops reading its stream while a large reply is under way, for several of the stream's
// write waits; the reply still arrives whole, heartbeats at most around it.
TEST_F(StalledReaderTest, AStalledReaderGetsItsLargeReplyLateButWhole) {
  // A RawClient is used because it takes data only while the test asks for it. An EventReader
  // would go on reading on its own thread and never stall.
  RawClient page(shell_.port(), 4096);
  ASSERT_TRUE(page.send("GET /__shell/events HTTP/1.1\r\nHost: " + shell_.host() +
                        "\r\nCookie: " + cookie_ + "\r\n\r\n"));
  std::string greeting = page.receive([](const std::string& t) {
    return t.find("\"hello\"") != std::string::npos && t.ends_with("\n\n");
  });
  ASSERT_NE(greeting.find("200 OK"), std::string::npos) << greeting;
  // The 10 is the length of the searched text, "stream":" with its quotes and colon, so `at` is
  // the first character of the id. The id then runs to the next quote.
  std::size_t at = greeting.find(R"("stream":")") + 10;
  std::string stream = greeting.substr(at, greeting.find('"', at) - at);

  // Twice what the server's send buffer of 4 MiB (8 MiB as the kernel counts it) takes.
  const std::string text(16 * 1024 * 1024, 'v');
  // Sent on a connection of its own, so the call can be accepted while the page's stream is not
  // being read.
  auto accepted = post_call(stream, 1, "echo", R"({"text":")" + text + R"("})");
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->status, 202);
  // The frame in one piece, as echo returns its arguments. A heartbeat written in the middle of
  // the reply would split this text, and the search at the end would fail.
  const std::string expected =
      R"(data: {"type":"reply","id":1,"ok":true,"value":{"text":")" + text + "\"}}\n\n";
  // The reply is under way once its first bytes are here; far more than the sockets hold is
  // still queued behind them.
  // Heartbeats keep the stream from going quiet, so the reading has a deadline of its own.
  const auto deadline = std::chrono::steady_clock::now() + patient(30s);
  const auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
  std::string frames = page.receive([&](const std::string& t) {
    return t.find(R"("type":"reply")") != std::string::npos || late();
  });
  ASSERT_NE(frames.find(R"("type":"reply")"), std::string::npos) << frames;
  // Less than half has arrived, so the reply is still under way when the reading stops. If it were
  // already here, the pause below would test nothing.
  ASSERT_LT(frames.size(), expected.size() / 2);
  // Five write waits of 100 ms, half a second in all, in which the page takes nothing.
  std::this_thread::sleep_for(5 * kShortHeartbeat);
  page.widen_receive_buffer(1 << 20);
  // Heartbeats add bytes, so the size alone could be reached before the reply is whole. The text
  // has no newline in it, so a blank line at the end at this size means that the reply's frame is
  // closed.
  frames += page.receive([&](const std::string& t) {
    return (frames.size() + t.size() >= expected.size() && t.ends_with("\n\n")) || late();
  });
  // On failure only the size is printed, since the text itself runs to 16 MiB.
  EXPECT_NE(frames.find(expected), std::string::npos) << frames.size() << " bytes arrived";
}

TEST_F(HeadlessTest, StoppingEndsTheOpenStreams) {
  EventReader page(shell_.port(), cookie_);
  ASSERT_FALSE(page.hello().empty());
  // The destructor of RunningShell calls stop() once more afterwards, so stop() has to bear a
  // second call.
  shell_.shell().stop();
  EXPECT_TRUE(page.ended(patient(5s)));
}

TEST(HeadlessStart, ASetupErrorEndsStartUpWithTheShellsText) {
  // The text goes through FakeOptions into the fake setup, which returns it, and start() puts its
  // own words in front. No shell comes back, so there is nothing to stop or join.
  auto shell =
      HeadlessShell::start(test_config(), options_for(0),
                           fake_application({"database operation failed: disk I/O error"}));
  ASSERT_FALSE(shell);
  EXPECT_EQ(shell.error(),
            "Failed to setup app: error encountered during setup hook: database operation "
            "failed: disk I/O error");

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // Returns at once only because the start fails. The same message goes to stderr with a newline,
  // the status is not zero, and stdout stays empty.
  int status = run_headless(test_config(), options_for(0), fake_application({"no data folder"}));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Failed to setup app: error encountered during setup hook: no data folder\n");
}

TEST(HeadlessStart, APortInUseIsAFailureNotASharedPort) {
  RunningShell first;
  ASSERT_EQ(first.error(), "");
  // Only start() is needed, as the failure must come before run(). If both sockets were opened
  // with SO_REUSEPORT, the second could bind as well and the system would divide new connections
  // between the two shells; this test would then fail.
  auto second = HeadlessShell::start(
      test_config(), options_for(static_cast<std::uint16_t>(first.port())), fake_application());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "veltrane: could not listen on 127.0.0.1:" + std::to_string(first.port()) +
                ": Address already in use.\nAnother Veltrane may be running; "
                "start this one with --port 0 to use a free port.");
}

}  // namespace
}  // namespace veltrane::shell
