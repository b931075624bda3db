#include "platform/http/client.hpp"
#include "version.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/patience.hpp"

namespace veltrane::http {
namespace {

using namespace std::chrono_literals;
using Kind = Error::Kind;

// Loopback requests must go direct, whatever the environment says.
[[maybe_unused]] const bool kProxiesCleared = [] {
  // Environment names are case-sensitive, so both spellings go. This runs while the globals are
  // initialised, before a test starts any server thread, because unsetenv must not run while
  // another thread reads the environment.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
  return true;
}();

// One request as the server received it. A header that was not sent reads as an empty string, and
// remote_port tells one client connection from another.
struct Seen {
  std::string path;
  std::string user_agent;
  std::string accept;
  std::string range;
  int remote_port = 0;
};

// An HTTP server on 127.0.0.1 that records every request it receives.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Runs ahead of the routing, so requests for paths without a handler are listed too. Returning
    // Unhandled lets the request go on to the test's own handler. The lock is needed because
    // requests can arrive on several server threads at once.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      const std::lock_guard lock(mutex_);
      seen_.push_back({req.path, req.get_header_value("User-Agent"), req.get_header_value("Accept"),
                       req.get_header_value("Range"), req.remote_port});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Turns off Nagle's algorithm, so small parts of a body go out at once and the timing tests
    // see the gaps the handlers make.
    server_.set_tcp_nodelay(true);
    // Binding before the thread starts means the port is known, and url() usable, as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A test may send a request right after construction, and the destructor may call stop soon
    // after that; both need a server that is already running.
    while (!server_.is_running())
      std::this_thread::sleep_for(1ms);
  }
  // release comes first, because a handler still waiting in hold would keep its server thread busy
  // for up to 10 s. stop then ends the accept loop, and only after that can join return.
  ~LoopbackServer() {
    release();
    server_.stop();
    thread_.join();
  }

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, so the caller can go through it while further requests
  // arrive.
  std::vector<Seen> seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

  // Holds a handler until the test ends, so that the client meets a silent server.
  void hold() {
    std::unique_lock lock(mutex_);
    // The 10 s limit keeps a handler from waiting forever if nobody calls release.
    released_cv_.wait_for(lock, 10s, [this] { return released_; });
  }
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  // Set by release and not cleared again, so a hold that begins after the release returns at once.
  bool released_ = false;
  std::vector<Seen> seen_;
};

// A loopback port on which nothing listens.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one, which getsockname then reads back. The
  // socket is closed without ever listening, so a connection to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

Client make_client(Settings settings = {}) {
  auto client = Client::create(std::move(settings));
  EXPECT_TRUE(client.has_value());
  return std::move(client).value();
}

// GoogleTest builds a new fixture for each test, so every test has its own port, handlers and list
// of requests. The server is a member and so outlives the clients declared in a test body.
class ClientTest : public ::testing::Test {
 protected:
  LoopbackServer upstream;
};

TEST_F(ClientTest, SendsTheUserAgentAndTheDefaultAccept) {
  upstream.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
  const auto response = make_client().get({.url = upstream.url("/")});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(response->url, upstream.url("/"));
  // The lookup ignores case: the server sends the name as Content-Type.
  EXPECT_EQ(response->header("content-type"), "text/plain");
  EXPECT_EQ(response->content_length(), 5u);
  ASSERT_EQ(upstream.seen().size(), 1u);
  EXPECT_EQ(upstream.seen()[0].user_agent, veltrane::kUserAgent);
  EXPECT_EQ(upstream.seen()[0].accept, "*/*");
}

TEST_F(ClientTest, SendsTheCallersHeadersInPlaceOfTheDefaults) {
  upstream.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/geo+json");
  });
  const auto response =
      make_client().get({.url = upstream.url("/"),
                         .headers = {{"Accept", "application/geo+json, application/json"}}});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(upstream.seen().at(0).accept, "application/geo+json, application/json");
  // Without a range_start no Range header is sent, so an ordinary request asks for the whole body.
  EXPECT_EQ(upstream.seen().at(0).range, "");
}

TEST_F(ClientTest, AsksForTheRestOfAFileFromAnOffset) {
  // The server answers the range itself.
  upstream.server().Get("/archive.zip", [](const httplib::Request&, httplib::Response& res) {
    // The file has 310 bytes, 300 dashes and then 10 digits, so a request from offset 300 must
    // return just the digits, at positions 300 to 309.
    res.set_content(std::string(300, '-') + "0123456789", "application/zip");
  });
  const auto response =
      make_client().get({.url = upstream.url("/archive.zip"), .range_start = 300});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(upstream.seen().at(0).range, "bytes=300-");
  EXPECT_EQ(response->status, 206);
  EXPECT_EQ(response->header("Content-Range"), "bytes 300-309/310");
  EXPECT_EQ(response->body, "0123456789");
}

// Each /hop/n redirects to /hop/n-1 until /hop/0 answers with a body, so the number in the first
// URL is the number of redirects needed to arrive.
void serve_redirect_chain(LoopbackServer& upstream) {
  upstream.server().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content("arrived", "text/plain");
      return;
    }
    // Even numbers answer 302 and odd ones 308, so a long chain shows that both are followed.
    res.status = left % 2 == 0 ? 302 : 308;
    res.set_header("Location", "/hop/" + std::to_string(left - 1));  // relative on purpose
  });
}

TEST_F(ClientTest, FollowsTenRedirects) {
  serve_redirect_chain(upstream);
  const auto response = make_client().get({.url = upstream.url("/hop/10")});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "arrived");
  EXPECT_EQ(response->url, upstream.url("/hop/0"));
  // Ten redirects and the final answer make eleven requests.
  EXPECT_EQ(upstream.seen().size(), 11u);
}

TEST_F(ClientTest, RefusesTheEleventhRedirect) {
  serve_redirect_chain(upstream);
  // Ten redirects lead from /hop/11 to /hop/1, whose own answer is the eleventh. The error
  // therefore names /hop/1, the URL that sent the refused redirect, and not the one the caller
  // asked for.
  const auto response = make_client().get({.url = upstream.url("/hop/11")});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::redirect);
  EXPECT_EQ(response.error().text(),
            "error following redirect for url (" + upstream.url("/hop/1") + ")");
  EXPECT_EQ(upstream.seen().size(), 11u);  // /hop/0 is never asked for
}

// A 302 without a Location gives nothing to follow, so it comes back as an ordinary answer with
// its status and body, not as a redirect error.
TEST_F(ClientTest, AnswersARedirectWithoutLocationAsItIs) {
  upstream.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_content("nowhere", "text/plain");
  });
  const auto response = make_client().get({.url = upstream.url("/")});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "nowhere");
}

TEST_F(ClientTest, RefusesRedirectsAwayFromTheSafeForm) {
  // Plain http to a host that is not loopback, and two schemes that are refused whatever the host.
  const std::string targets[] = {"http://example.invalid/data", "ftp://127.0.0.1/data",
                                 "file:///etc/passwd"};
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    // A server for each target gives each its own handler and its own count of requests. It is
    // destroyed before the target string that its handler refers to.
    LoopbackServer origin;
    origin.server().Get("/", [&target](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target);
    });
    const auto response = make_client().get({.url = origin.url("/")});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::redirect);
    EXPECT_EQ(response.error().text(),
              "error following redirect for url (" + origin.url("/") + ")");
    // text() names the URL that sent the redirect; the refused target appears only in the longer
    // message.
    EXPECT_NE(response.error().message.find(target), std::string::npos) << response.error().message;
    EXPECT_EQ(origin.seen().size(), 1u);
  }
}

TEST(ClientSafeForm, KeepsRedirectsFromHttpsOnHttps) {
  const std::string https_only = "a redirect from https may not lead to plain http";
  const std::string loopback_only = "plain http is allowed only for loopback hosts";
  const struct {
    std::string from;
    std::string to;
    std::optional<std::string> refusal;
  } cases[] = {
      {"https://api.example.org/a", "http://127.0.0.1:8080/b", https_only},
      {"https://api.example.org/a", "http://localhost/b", https_only},
      {"https://127.0.0.1/a", "http://[::1]:9/b", https_only},
      {"https://api.example.org/a", "http://example.org/b", loopback_only},
      {"https://api.example.org/a", "ftp://127.0.0.1/b",
       "only https and loopback http URLs are allowed"},
      {"https://api.example.org/a", "https://other.example.org/b", std::nullopt},
      {"http://127.0.0.1:1/a", "http://localhost:2/b", std::nullopt},
      {"http://127.0.0.1:1/a", "https://api.example.org/b", std::nullopt},
      {"http://127.0.0.1:1/a", "http://example.org/b", loopback_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(redirect_refusal(c.from, c.to), c.refusal);
  }
}

TEST(ClientSafeForm, RefusesUnsafeUrlsBeforeConnecting) {
  // The allowed ones point at a closed loopback port, so reaching it shows as a connect error.
  const std::string port = std::to_string(closed_port());
  // A connect error shows that the URL passed the check, a builder error that it was refused
  // before any connection. All of 127.x.x.x counts as loopback, but localhost.invalid and
  // 127.0.0.1.invalid only begin like loopback names, so comparing prefixes would be wrong. Text
  // that is not an absolute URL gives the bare "builder error", with no URL named.
  const struct {
    std::string url;
    Kind kind;
    std::string text;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/", Kind::connect,
       "error sending request for url (http://127.0.0.1:" + port + "/)"},
      {"http://127.45.6.7:" + port + "/x", Kind::connect,
       "error sending request for url (http://127.45.6.7:" + port + "/x)"},
      {"http://localhost:" + port + "/", Kind::connect,
       "error sending request for url (http://localhost:" + port + "/)"},
      {"http://[::1]:" + port + "/", Kind::connect,
       "error sending request for url (http://[::1]:" + port + "/)"},
      {"https://127.0.0.1:" + port + "/", Kind::connect,
       "error sending request for url (https://127.0.0.1:" + port + "/)"},
      {"http://example.invalid/", Kind::builder, "builder error for url (http://example.invalid/)"},
      {"http://localhost.invalid:" + port + "/", Kind::builder,
       "builder error for url (http://localhost.invalid:" + port + "/)"},
      {"http://127.0.0.1.invalid/", Kind::builder,
       "builder error for url (http://127.0.0.1.invalid/)"},
      {"http://[::2]/", Kind::builder, "builder error for url (http://[::2]/)"},
      {"ftp://127.0.0.1/", Kind::builder, "builder error for url (ftp://127.0.0.1/)"},
      {"file:///etc/passwd", Kind::builder, "builder error for url (file:///etc/passwd)"},
      {"/collections/next?page=2", Kind::builder, "builder error"},
      {"not a url", Kind::builder, "builder error"},
      {"", Kind::builder, "builder error"},
  };
  const Client client = make_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto response = client.get({.url = c.url});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, c.kind) << response.error().message;
    EXPECT_EQ(response.error().text(), c.text);
  }
}

TEST_F(ClientTest, ReadsTheBodyOfAStatusAnswerAndReportsItOnRequest) {
  // 599 has no standard reason phrase, so its text carries the number alone.
  const struct {
    int status;
    std::string text;
  } cases[] = {
      {503, "HTTP status server error (503 Service Unavailable) for url ("},
      {404, "HTTP status client error (404 Not Found) for url ("},
      {599, "HTTP status server error (599) for url ("},
  };
  upstream.server().Get(R"(/status/(\d+))",
                        [](const httplib::Request& req, httplib::Response& res) {
                          res.status = std::stoi(req.matches[1]);
                          res.set_content("try later", "text/plain");
                        });
  const Client client = make_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string url = upstream.url("/status/" + std::to_string(c.status));
    const auto response = client.get({.url = url});
    // An error status is still an answer for get: the body is read and returned, and it becomes an
    // error only when the caller passes the response to error_for_status.
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, "try later");
    const auto status = error_for_status(*response);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind, Kind::status);
    EXPECT_EQ(status.error().status, c.status);
    EXPECT_EQ(status.error().text(), c.text + url + ")");
  }
}

TEST(ErrorForStatus, AcceptsEveryAnswerBelow400) {
  // 600 is in the list because the error range ends at 599, so a test for 400 and above alone
  // would be too wide.
  for (const int status : {200, 204, 206, 304, 399, 600}) {
    SCOPED_TRACE(status);
    EXPECT_TRUE(error_for_status({.status = status, .url = "http://127.0.0.1/"}).has_value());
  }
}

TEST(ClientConnect, ARefusedConnectionIsAConnectError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/items";
  const auto response = make_client().get({.url = url});
  ASSERT_FALSE(response.has_value());
  // A server that accepts but stays silent gives the same text with Kind::timeout, so a caller who
  // has to tell the two apart must look at the kind.
  EXPECT_EQ(response.error().kind, Kind::connect);
  EXPECT_EQ(response.error().text(), "error sending request for url (" + url + ")");
  EXPECT_FALSE(response.error().message.empty());
}

Settings short_read_timeout() {
  Settings settings;
  settings.read_timeout = 300ms;
  return settings;
}

TEST_F(ClientTest, ABodyThatStallsTimesOutAsABodyError) {
  upstream.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
    // The answer declares 1000 bytes. The first call sends 13 of them and the second waits in
    // hold, so the client has the headers and part of the body when the silence begins. Returning
    // false afterwards drops the connection.
    res.set_content_provider(1000, "application/json",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("{\"features\":[", 13);
                               upstream.hold();
                               return false;
                             });
  });
  const auto started = std::chrono::steady_clock::now();
  const auto response = make_client(short_read_timeout()).get({.url = upstream.url("/")});
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response.has_value());
  // The kind says why it failed and the text says where: the headers had arrived, so this is a
  // body error, whereas a server that sends nothing at all gives a sending error.
  EXPECT_EQ(response.error().kind, Kind::timeout);
  EXPECT_EQ(response.error().text(),
            "request or response body error for url (" + upstream.url("/") + ")");
  // The lower bound shows that the client did wait its whole read time-out; the upper one is
  // stretched by patient for slow machines.
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, test_support::patient(3s));
}

TEST_F(ClientTest, AServerThatNeverAnswersTimesOutAsASendingError) {
  upstream.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
    // Holding before anything is set means that not even the status line goes out.
    upstream.hold();
    res.set_content("late", "text/plain");
  });
  const auto response = make_client(short_read_timeout()).get({.url = upstream.url("/")});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::timeout);
  EXPECT_EQ(response.error().text(), "error sending request for url (" + upstream.url("/") + ")");
}

// Settings whose floor span is far shorter than the read time-out, so that a body in parts a
// little apart stays below the floor without ever leaving a whole time-out without data.
Settings short_floor_span() {
  Settings settings;
  settings.read_timeout = test_support::patient(2s);
  settings.low_speed_span = 200ms;
  return settings;
}

// Two parts 500 ms apart: above a floor of one byte a second, far below 1024 over 200 ms, and
// well within the read time-out.
TEST_F(ClientTest, OnlyARequestThatAsksForTheFloorIsHeldToIt) {
  upstream.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    // The offset counts the bytes already sent: at 0 the first byte goes at once, at 1 the second
    // follows after 500 ms, and at 2 the body is ended.
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 2) {
        sink.done();
        return true;
      }
      if (offset > 0) std::this_thread::sleep_for(500ms);
      return sink.write("x", 1);
    });
  });
  struct Case {
    std::string name;
    bool floor_asked;
    std::uint64_t floor;
    std::string reason;  // empty when the body arrives
  };
  // Both cases set the same floor in the settings, so only the flag on the request makes the
  // difference. At 1024 bytes a second, 200 ms call for about 205 bytes, and at most one or two
  // arrive.
  const std::vector<Case> cases = {
      {"no floor asked", false, 1024, ""},
      {"below the floor", true, 1024,
       "the Test answer came at less than 1024 bytes a second for 200 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = short_floor_span();
    settings.low_speed_floor = c.floor;
    const std::string url = upstream.url("/");
    const auto response = make_client(settings).get(
        {.url = url, .service = "Test", .low_speed_floor = c.floor_asked});
    if (c.reason.empty()) {
      ASSERT_TRUE(response.has_value()) << response.error().text();
      EXPECT_EQ(response->body, "xx");
      continue;
    }
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::timeout);
    EXPECT_EQ(response.error().text(), c.reason + " for url (" + url + ")");
  }
}

// One byte every 10 ms never leaves a wait of a whole time-out, but stays far below the floor.
TEST_F(ClientTest, ATrickleBelowTheFloorTimesOutWithTheFloorsText) {
  upstream.server().Get(
      R"(/trickle/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t bytes = std::stoul(req.matches[1]);
        // The server closes after `bytes`, one short of its declared length.
        res.set_content_provider(bytes + 1, "text/plain",
                                 [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                   // Returning false before the declared length is reached closes
                                   // the connection, which the client sees as a cut body.
                                   if (offset >= bytes) return false;
                                   std::this_thread::sleep_for(10ms);
                                   return sink.write("x", 1);
                                 });
      });
  struct Case {
    std::uint64_t floor;
    std::size_t bytes;
    Kind kind;
    std::string text;  // before " for url (...)"
  };
  // At 10 ms a byte no more than about 30 bytes arrive in 300 ms, while a floor of 1024 asks for
  // about 307, so the first case ends long before its 3000 bytes. The 40 bytes of the second take
  // at least 400 ms, longer than the span, so a floor of 1 is really put to the test and passed
  // before the cut.
  const std::vector<Case> cases = {
      {1024, 3000, Kind::timeout, "the answer came at less than 1024 bytes a second for 300 ms"},
      {1, 40, Kind::body, "request or response body error"},  // the whole trickle, then the cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.floor);
    Settings settings = short_read_timeout();
    settings.low_speed_floor = c.floor;
    settings.low_speed_span = settings.read_timeout;
    const std::string url = upstream.url("/trickle/" + std::to_string(c.bytes));
    // No service is named here, so the text says "the answer" where other tests see "the Test
    // answer".
    const auto response = make_client(settings).get({.url = url, .low_speed_floor = true});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, c.kind);
    EXPECT_EQ(response.error().text(), c.text + " for url (" + url + ")");
  }
}

// The cap ends the transfer as soon as the body passes it: an endless body fails, and one of

// A body sent one byte at a time, each only once the client has the one before, with a test
// clock moved on by `gap` before each byte: the client sees the parts exactly that far apart,
// however fast the machine is.
class PacedBytes {
 public:
  explicit PacedBytes(std::chrono::seconds gap) : gap_(gap) {}

  // Starts at zero and moves only when send adds a gap, so the time that really passes does not
  // count. The client reads it through Settings::clock.
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds_.load()));
  }

  // Writes the byte at `offset` once the client holds `offset` bytes; false once the client has
  // given up.
  bool send(std::size_t offset, httplib::DataSink& sink) {
    std::unique_lock lock(mutex_);
    // At offset 0 the wait is over at once; after that each byte waits until received has counted
    // the one before. end also wakes it, since a client that has given up takes no more bytes.
    changed_.wait(lock, [&] { return received_ >= offset || ended_; });
    if (ended_) return false;
    // The clock moves before the byte is written. The other way round, the client could receive
    // the byte and still read the old time.
    seconds_ += gap_.count();
    return sink.write("x", 1);
  }
  // Called from the client's body callback; it is what lets the server send the next byte.
  void received(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    received_ += bytes;
    changed_.notify_all();
  }
  // Must be called once the request is over, whatever its outcome. Without it a handler waiting
  // for the next byte would not wake, and the LoopbackServer's destructor would wait for that
  // handler.
  void end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

 private:
  const std::chrono::seconds gap_;
  // Atomic because send changes it on a server thread while now reads it from the client's side
  // without the mutex.
  std::atomic<std::int64_t> seconds_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0;
  bool ended_ = false;
};

// With the real time-outs: a page whose parts come 25 s apart arrives, well within the read
// time-out and the deadline, and an answer that declares 6 MB and sends a byte every 50 s ends at
// its five minutes, which the read time-out alone never would.
TEST_F(ClientTest, ARequestEndsByItsDeadlineHoweverSteadilyItsAnswerComes) {
  struct Case {
    std::string name;
    std::size_t declared;
    std::chrono::seconds gap;
    std::string body;    // what arrives whole
    std::string reason;  // empty when it arrives
  };
  // Ten parts 25 s apart end at 250 s, within the 300 s deadline. At a byte every 50 s the clock
  // reaches 300 s with the sixth byte, far from the declared length.
  const std::vector<Case> cases = {
      {"parts 25 s apart", 10, 25s, "xxxxxxxxxx", ""},
      {"a byte every 50 s", 6'000'000, 50s, "", "the Test answer did not end within 300 s"},
  };
  // Shared with the server's handlers, which may still run on its threads after the test body.
  std::vector<std::shared_ptr<PacedBytes>> pacings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shared = pacings.emplace_back(std::make_shared<PacedBytes>(c.gap));
    PacedBytes& paced = *shared;
    // All the cases share one server, so each needs a path of its own to reach its own handler.
    const std::string path = "/paced/" + std::to_string(pacings.size());
    // The handler holds the shared pointer and the length by value, because it may still run after
    // this turn of the loop has ended.
    upstream.server().Get(
        path, [declared = c.declared, shared](const httplib::Request&, httplib::Response& res) {
          res.set_content_provider(declared, "application/json",
                                   [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                     return shared->send(offset, sink);
                                   });
        });
    Settings settings;
    // Puts the test's clock in place of the real one, so minutes of deadline pass in moments.
    settings.clock = [&paced] { return paced.now(); };
    std::string body;
    const std::string url = upstream.url(path);
    // Streaming is needed here because the body callback reports each chunk to the pacing; without
    // those reports the second byte would not be sent.
    const auto outcome = make_client(settings).get_stream(
        {.url = url, .service = "Test", .deadline = 5min},
        [](const ResponseHead&) { return Flow::proceed; },
        [&](std::string_view chunk) {
          body.append(chunk);
          paced.received(chunk.size());
          return Flow::proceed;
        });
    // Comes before the assertions, since a failed one leaves the test at once and would leave the
    // handler waiting.
    paced.end();
    if (c.reason.empty()) {
      ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
      EXPECT_EQ(body, c.body);
      // Ten gaps of 25 s, counted from the clock's zero.
      EXPECT_EQ(paced.now() - std::chrono::steady_clock::time_point(), 250s);
      continue;
    }
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, Kind::timeout);
    EXPECT_EQ(outcome.error().text(), c.reason + " for url (" + url + ")");
    // The sixth byte came at the five minutes, and ended it.
    EXPECT_EQ(body.size(), 5u);
  }
}

// The cap ends the transfer as soon as the body passes it: an endless body fails, and one of
// exactly the cap arrives.
TEST_F(ClientTest, ABodyPastTheCapIsABodyErrorThatNamesTheServiceAndTheLimit) {
  constexpr std::uint64_t kCap = 64 * 1024;
  upstream.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      // Sixteen blocks of 4096 bytes fill the 64 KiB cap exactly, so the seventeenth passes it.
      // The provider has no end of its own, so only the client can finish this transfer.
      const std::string block(4096, 'x');
      return sink.write(block.data(), block.size());
    });
  });
  upstream.server().Get("/declared", [](const httplib::Request&, httplib::Response& res) {
    // One byte past the cap, this time with the length declared in the headers.
    res.set_content(std::string(kCap + 1, 'x'), "text/plain");
  });
  upstream.server().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kCap, 'x'), "text/plain");
  });
  Settings settings;
  settings.max_body_bytes = kCap;
  const Client client = make_client(settings);
  // The error must read the same whether the size is known from the headers or only found out
  // while reading.
  for (const std::string path : {"/endless", "/declared"}) {
    SCOPED_TRACE(path);
    const std::string url = upstream.url(path);
    const auto response = client.get({.url = url, .service = "GeoMet"});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::body);
    EXPECT_EQ(response.error().text(),
              "the GeoMet answer is larger than 64 KiB for url (" + url + ")");
  }
  const auto exact = client.get({.url = upstream.url("/exact")});
  ASSERT_TRUE(exact.has_value()) << exact.error().text();
  // A body of exactly the cap is allowed; only more than that fails.
  EXPECT_EQ(exact->body.size(), kCap);
}

TEST_F(ClientTest, ACutBodyIsABodyError) {
  upstream.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"features\":", 12);
      return false;  // drops the connection after 12 of 100 bytes
    });
  });
  const auto response = make_client().get({.url = upstream.url("/")});
  ASSERT_FALSE(response.has_value());
  // The stalled body gives the same text with Kind::timeout; a dropped connection is Kind::body.
  EXPECT_EQ(response.error().kind, Kind::body);
  EXPECT_EQ(response.error().text(),
            "request or response body error for url (" + upstream.url("/") + ")");
}

TEST_F(ClientTest, StreamsTheBodyInChunksAndStopsWhenAsked) {
  // 3 MiB is large enough that the body arrives in more than one chunk, which the checks on the
  // number of chunks and on stopping early depend on.
  const std::string archive(3 * 1024 * 1024, 'z');
  upstream.server().Get("/archive.zip",
                        [&archive](const httplib::Request&, httplib::Response& res) {
                          res.set_content(archive, "application/zip");
                        });
  const Client client = make_client();

  std::optional<ResponseHead> head;
  std::string received;
  int chunks = 0;
  const auto whole = client.get_stream(
      {.url = upstream.url("/archive.zip")},
      [&](const ResponseHead& h) {
        // The head callback must run before the first chunk, so that a caller can decide on the
        // status and length before any of the body is handed over.
        EXPECT_TRUE(received.empty());
        head = h;
        return Flow::proceed;
      },
      [&](std::string_view chunk) {
        received.append(chunk);
        ++chunks;
        return Flow::proceed;
      });
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->content_length(), archive.size());
  EXPECT_EQ(received, archive);
  EXPECT_GT(chunks, 1);

  std::size_t kept = 0;
  const auto stopped = client.get_stream(
      {.url = upstream.url("/archive.zip")}, [](const ResponseHead&) { return Flow::proceed; },
      [&kept](std::string_view chunk) {
        kept += chunk.size();
        // Stopping is the caller's choice and not a failure: the outcome still has a value, and
        // only part of the archive was delivered.
        return Flow::stop;
      });
  ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, archive.size());

  bool body_seen = false;
  // Stopping at the head also counts as success, and the body callback is then not called at all.
  const auto refused = client.get_stream(
      {.url = upstream.url("/archive.zip")}, [](const ResponseHead&) { return Flow::stop; },
      [&body_seen](std::string_view) {
        body_seen = true;
        return Flow::proceed;
      });
  ASSERT_TRUE(refused.has_value()) << refused.error().text();
  EXPECT_FALSE(body_seen);
}

TEST_F(ClientTest, ReusesItsConnectionForTheNextRequest) {
  upstream.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("again", "text/plain");
  });
  const Client client = make_client();
  const Client copy = client;  // copies share the pool
  ASSERT_TRUE(client.get({.url = upstream.url("/")}).has_value());
  ASSERT_TRUE(copy.get({.url = upstream.url("/")}).has_value());
  const auto seen = upstream.seen();
  ASSERT_EQ(seen.size(), 2u);
  // The same remote port means the same TCP connection, so the second request, though made through
  // the copy, did not open a new one.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

// One keep-alive answer on a raw socket, then a wait for the client to close its connection.
class OneAnswerServer {
 public:
  // The socket listens from here on, so a client can connect before answer is called: the system
  // completes the connection and keeps it queued for accept.
  OneAnswerServer() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  // connection_ is still -1 if no client was accepted, and must then not be closed.
  ~OneAnswerServer() {
    if (connection_ >= 0) close(connection_);
    close(listener_);
  }
  // The destructor closes the descriptors, so a copy would close them a second time.
  OneAnswerServer(const OneAnswerServer&) = delete;
  OneAnswerServer& operator=(const OneAnswerServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Accepts the connection and answers its first request.
  void answer() {
    connection_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(connection_, 0);
    std::string request;
    char buffer[1024];
    // A request may arrive in several reads. The blank line ends its headers, and a GET has no
    // body after them.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(connection_, buffer, sizeof buffer);
      ASSERT_GT(got, 0);
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // HTTP/1.1 keeps a connection open unless told otherwise, and the Content-Length tells the
    // client where the body ends. Closing the connection is therefore left to the client.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    ASSERT_EQ(write(connection_, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  }

  // True when the client closes the connection within `wait`.
  bool closed_within(std::chrono::milliseconds wait) const {
    pollfd watched{.fd = connection_, .events = POLLIN, .revents = 0};
    // No event within the wait means that the connection is still open.
    if (poll(&watched, 1, static_cast<int>(wait.count())) != 1) return false;
    char byte = 0;
    // poll also wakes for data. Only a read of 0 bytes is the end of the stream, so a stray byte
    // does not pass for a close.
    return read(connection_, &byte, 1) == 0;
  }

 private:
  int listener_;
  int connection_ = -1;
  int port_ = 0;
};

TEST(ClientIdleConnections, CloseWhenTheirLifetimeEndsWithoutAnotherRequest) {
  // With 200 ms the connection must close during the wait; with 90 s it must still be open after 2
  // s, so it is not simply closed after every answer.
  const struct {
    std::string name;
    std::chrono::milliseconds lifetime;
    bool closed;
  } cases[] = {
      {"expired", 200ms, true},
      {"still fresh", 90s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneAnswerServer server;
    // The client lives until after the check, so a close seen by the server comes from the
    // lifetime running out and not from the client's end.
    const Client client = make_client({.idle_connection_lifetime = c.lifetime});
    // get blocks until it is answered, and the answer is given on this thread, so the request
    // needs a thread of its own.
    std::thread request([&] {
      const auto response = client.get({.url = server.url()});
      EXPECT_TRUE(response.has_value());
    });
    server.answer();
    request.join();
    // A close is awaited patiently; the fresh connection staying open is seen in a short while.
    EXPECT_EQ(server.closed_within(c.closed ? test_support::patient(2s) : 2s), c.closed);
  }
}

TEST(ClientIdleConnections, CloseWhenTheClientGoes) {
  OneAnswerServer server;
  // Held in an optional so that the test can destroy the client at a chosen moment, while the
  // server is still watching.
  std::optional<Client> client = make_client();
  std::thread request([&] { EXPECT_TRUE(client->get({.url = server.url()}).has_value()); });
  server.answer();
  request.join();
  // Copies of a client share its connections; there is none here, so this ends their last use and
  // the idle one must close. The request thread uses the client and has to be joined first.
  client.reset();
  EXPECT_TRUE(server.closed_within(test_support::patient(2s)));
}

TEST_F(ClientTest, ServesManyThreadsAtOnce) {
  upstream.server().Get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("item " + std::string(req.matches[1]), "text/plain");
  });
  const Client client = make_client();
  constexpr int kThreads = 6;
  constexpr int kRequests = 25;
  // The threads only count their correct answers, and the one expectation is checked after they
  // have been joined.
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and lives until the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        // The ids run from 0 to 149 without a repeat: thread 2 with request 3 asks for 53. An
        // answer handed to the wrong thread would therefore show as a wrong body.
        const std::string id = std::to_string(t * kRequests + i);
        const auto response = client.get({.url = upstream.url("/item/" + id)});
        if (response && response->body == "item " + id) ++right;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(right.load(), kThreads * kRequests);
}

}  // namespace
}  // namespace veltrane::http
