// The loopback server's own bounds, with short limits: a head's deadline, requests one after
// another on one connection, the slots of connections not signed in, bodies that grow as they
// arrive, and event streams whose reader takes nothing.

#include "platform/shell/loopback_server.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.hpp"

namespace veltrane::shell {
namespace {

using namespace std::chrono_literals;
using test_support::patient;
using testing::RawClient;
using testing::status_line;

// Answers every head with its path; admits a body of up to 16 bytes on POST.
class EchoPaths final : public HttpHandler {
 public:
  Admission on_head(const HttpRequest& request) override {
    if (request.method == "POST") return {std::nullopt, 16};
    if (request.path == "/throw") throw std::runtime_error("a handler's fault");
    if (request.path == "/large") return {text_response(200, std::string(32 << 20, 'x'))};
    return {text_response(200, request.path)};
  }
  HttpResponse on_body(const HttpRequest& request) override {
    if (request.body == "throw") throw std::runtime_error("a handler's fault");
    return text_response(200, request.body);
  }
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerLimits limits;
    limits.head_deadline = 300ms;
    limits.answer_stall = 300ms;
    auto started = LoopbackServer::start(0, handler_, limits);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }

  EchoPaths handler_;
  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(LoopbackServerTest, AHeadThatTricklesInIsCutOffAtItsDeadline) {
  RawClient client(server_->port());
  auto started = std::chrono::steady_clock::now();
  bool open = client.send("GET /slow HTTP/1.1\r\n");
  for (int i = 0; open && i < 20; ++i) {
    std::this_thread::sleep_for(50ms);
    open = client.send("X-Line: " + std::to_string(i) + "\r\n");
  }
  EXPECT_EQ(client.receive([](const std::string&) { return false; }, 2s), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST_F(LoopbackServerTest, AnswersRequestsThatFollowEachOtherOnOneConnection) {
  RawClient client(server_->port());
  ASSERT_TRUE(
      client.send("GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\n"
                  "hello"
                  "GET /c HTTP/1.1\r\nConnection: close\r\n\r\n"));
  std::string answers = client.receive([](const std::string&) { return false; });
  EXPECT_EQ(answers,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n"
            "\r\n/a"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
            "\r\nhello"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\n/c");
  RawClient idle(server_->port());
  std::this_thread::sleep_for(500ms);
  idle.send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(idle.head(1s)), "");
}

TEST_F(LoopbackServerTest, AnAnswerItsReaderStopsTakingIsGivenUp) {
  RawClient client(server_->port(), 4096);
  client.send("GET /large HTTP/1.1\r\n\r\n");
  const auto until = std::chrono::steady_clock::now() + patient(30s);
  while (server_->answers_given_up() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server_->answers_given_up(), 1u);
  std::string received = client.receive([](const std::string&) { return false; }, 2s);
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK")) << received.substr(0, 40);
  EXPECT_LT(received.size(), std::size_t{32 << 20});
}

TEST_F(LoopbackServerTest, AHandlerThatThrowsFailsItsRequestOnly) {
  for (const char* request :
       {"GET /throw HTTP/1.1\r\n\r\n", "POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\nthrow"}) {
    RawClient client(server_->port());
    client.send(request);
    EXPECT_EQ(status_line(client.head()), "HTTP/1.1 500 Internal Server Error") << request;
  }
  RawClient after(server_->port());
  after.send("GET /fine HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(after.head()), "HTTP/1.1 200 OK");
}

// Buffers a test hands to an open stream; the stream never ends by itself.
class TestFeed final : public StreamFeed {
 public:
  explicit TestFeed(std::shared_ptr<std::vector<Buffer>> queued) : queued_(std::move(queued)) {}
  bool drain(std::vector<Buffer>& out) override {
    std::lock_guard lock(mutex());
    for (Buffer& buffer : *queued_)
      out.push_back(std::move(buffer));
    queued_->clear();
    return true;
  }
  static std::mutex& mutex() {
    static std::mutex shared;
    return shared;
  }

 private:
  std::shared_ptr<std::vector<Buffer>> queued_;
};

// Signs in heads that carry "Cookie: session=ok". POST /big admits 64 MiB and answers with the
// body's size; GET /stream opens a stream fed by feed(), GET /own-stream one with a queue of its
// own, fed by feed_own() by the order in which they were opened.
class SessionPaths final : public HttpHandler {
 public:
  Admission on_head(const HttpRequest& request) override {
    Admission admission;
    auto values = request.cookies("session");
    admission.signed_in = !values.empty() && values.front() == "ok";
    if (request.method == "POST") {
      admission.body_limit = 64 << 20;
    } else if (request.path == "/stream" || request.path == "/own-stream") {
      HttpResponse response;
      response.stream =
          std::make_unique<TestFeed>(request.path == "/stream" ? queued_ : own_queue());
      admission.answer = std::move(response);
    } else {
      admission.answer = text_response(200, request.path);
    }
    return admission;
  }
  HttpResponse on_body(const HttpRequest& request) override {
    return text_response(200, std::to_string(request.body.size()));
  }
  // Queues `count` times the same buffer on the open streams.
  void feed(const Buffer& buffer, int count) {
    std::lock_guard lock(TestFeed::mutex());
    queued_->insert(queued_->end(), static_cast<std::size_t>(count), buffer);
  }
  void feed_own(std::size_t stream, const Buffer& buffer, int count) {
    std::lock_guard lock(TestFeed::mutex());
    own_.at(stream)->insert(own_.at(stream)->end(), static_cast<std::size_t>(count), buffer);
  }

 private:
  std::shared_ptr<std::vector<Buffer>> own_queue() {
    std::lock_guard lock(TestFeed::mutex());
    return own_.emplace_back(std::make_shared<std::vector<Buffer>>());
  }

  std::shared_ptr<std::vector<Buffer>> queued_ = std::make_shared<std::vector<Buffer>>();
  std::vector<std::shared_ptr<std::vector<Buffer>>> own_;
};

constexpr const char* kSignedIn = "Cookie: session=ok\r\n";

// A server over SessionPaths with generous waits, so that only the bound under test can act.
struct Served {
  explicit Served(ServerLimits limits) {
    auto started = LoopbackServer::start(0, handler, limits);
    if (started) server = std::move(*started);
  }
  int port() const { return server->port(); }

  SessionPaths handler;
  std::unique_ptr<LoopbackServer> server;
};

ServerLimits patient_limits() {
  ServerLimits limits;
  limits.head_deadline = patient(20s);
  limits.unauthenticated_head_deadline = patient(20s);
  limits.answer_stall = patient(20s);
  return limits;
}

ServerLimits small_slots() {
  ServerLimits limits = patient_limits();
  limits.connections = 8;
  limits.unauthenticated_connections = 4;
  return limits;
}

// Connections that send half a head and wait.
std::vector<std::unique_ptr<RawClient>> strangers(int port, int count) {
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < count; ++i) {
    held.push_back(std::make_unique<RawClient>(port));
    held.back()->send("GET /stranger HTTP/1.1\r\n");
  }
  return held;
}

std::string answer_on_new_connection(int port, const std::string& request) {
  RawClient client(port);
  client.send(request);
  return client.receive([](const std::string&) { return false; });
}

// Fifty connections that never finish a head, against 8 slots of which 4 may be theirs: a
// signed-in request on a new connection is answered at once, a stranger's too (the login is
// one), and the oldest strangers are the ones pushed out.
TEST(ServerSlots, StrangersNeverKeepANewConnectionWaiting) {
  Served served(small_slots());
  ASSERT_TRUE(served.server);
  auto first = strangers(served.port(), 1);
  auto held = strangers(served.port(), 49);
  struct Case {
    const char* what;
    std::string request;
    const char* answer_ends_with;
  };
  const Case cases[] = {
      {"a signed-in call",
       std::string("GET /page HTTP/1.1\r\n") + kSignedIn + "Connection: close\r\n\r\n", "/page"},
      {"a signed-in body",
       std::string("POST /body HTTP/1.1\r\n") + kSignedIn +
           "Content-Length: 5\r\nConnection: close\r\n\r\nhello",
       "\r\n\r\n5"},
      {"a login, not signed in yet", "GET /login HTTP/1.1\r\nConnection: close\r\n\r\n", "/login"},
  };
  for (const Case& c : cases) {
    std::string answer = answer_on_new_connection(served.port(), c.request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << c.what << ": " << answer;
    EXPECT_TRUE(answer.ends_with(c.answer_ends_with)) << c.what << ": " << answer;
  }
  EXPECT_EQ(first.front()->receive([](const std::string&) { return false; }), "");
  EXPECT_TRUE(first.front()->peer_closed());
}

// The page's connections keep their slots however many strangers come after them, and keep the
// whole head deadline between requests.
TEST(ServerSlots, SignedInConnectionsKeepTheirSlots) {
  ServerLimits limits = small_slots();
  limits.unauthenticated_head_deadline = 50ms;
  Served served(limits);
  ASSERT_TRUE(served.server);
  const std::string request = std::string("GET /again HTTP/1.1\r\n") + kSignedIn + "\r\n";
  std::vector<std::unique_ptr<RawClient>> pages;
  for (int i = 0; i < 4; ++i) {
    pages.push_back(std::make_unique<RawClient>(served.port()));
    pages.back()->send(request);
    EXPECT_EQ(status_line(pages.back()->head()), "HTTP/1.1 200 OK");
  }
  auto held = strangers(served.port(), 50);
  // The newest stranger closed at its deadline: only the page's connections are still open.
  EXPECT_EQ(held.back()->receive([](const std::string&) { return false; }), "");
  EXPECT_TRUE(held.back()->peer_closed());
  for (auto& page : pages) {
    ASSERT_TRUE(page->send(request));
    std::string answer = page->receive([](const std::string& t) { return t.ends_with("/again"); });
    EXPECT_TRUE(answer.ends_with("/again")) << answer;
  }
}

// Lowers this process's descriptor limit and takes every descriptor under it, bar one; both
// given back at the end.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, open_count() + 16);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;)
      taken_.push_back(fd);
    if (!taken_.empty()) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~DescriptorsTaken() {
    for (int fd : taken_)
      ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

 private:
  static rlim_t open_count() {
    rlim_t count = 0;
    for (int fd = 0; fd < 65536; ++fd) {
      if (::fcntl(fd, F_GETFD) >= 0) ++count;
    }
    return count;
  }
  rlimit saved_{};
  std::vector<int> taken_;
};

// With no descriptor left for accept(), a stranger's connection gives way to the page's.
TEST(ServerSlots, OutOfDescriptorsAStrangerGivesWay) {
  ServerLimits limits = patient_limits();
  limits.connections = 64;
  limits.unauthenticated_connections = 48;
  Served served(limits);
  ASSERT_TRUE(served.server);
  auto held = strangers(served.port(), 20);
  // Accepted in order: once this is answered, every stranger holds a descriptor.
  ASSERT_TRUE(
      answer_on_new_connection(served.port(), "GET /probe HTTP/1.1\r\nConnection: close\r\n\r\n")
          .starts_with("HTTP/1.1 200 OK"));
  DescriptorsTaken taken;
  // The page's socket takes the last descriptor; the server's accept() finds none.
  std::string answer =
      answer_on_new_connection(served.port(), std::string("GET /page HTTP/1.1\r\n") + kSignedIn +
                                                  "Connection: close\r\n\r\n");
  EXPECT_TRUE(answer.ends_with("/page")) << answer;
}

// Resident memory in bytes, from the kernel's count of this process's pages.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0;
  std::size_t resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Heads that announce 48 MB and send ten bytes cost the server what arrived, not what was
// announced; a body that does arrive, in pieces, is whole.
TEST(ServerBodies, ABodyGrowsAsItArrivesNotAsItIsAnnounced) {
  Served served(patient_limits());
  ASSERT_TRUE(served.server);
  const std::size_t before = resident_bytes();
  std::vector<std::unique_ptr<RawClient>> announcers;
  for (int i = 0; i < 8; ++i) {
    announcers.push_back(std::make_unique<RawClient>(served.port()));
    announcers.back()->send(std::string("POST /big HTTP/1.1\r\n") + kSignedIn +
                            "Content-Length: 48000000\r\n\r\n0123456789");
  }
  // Served after the heads before it: by its answer, they have been read.
  RawClient probe(served.port());
  probe.send("GET /probe HTTP/1.1\r\n\r\n");
  ASSERT_EQ(status_line(probe.head()), "HTTP/1.1 200 OK");
  const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
  EXPECT_LT(grown, std::size_t{64} << 20) << grown << " bytes more resident";

  const std::string body(3'000'000, 'b');
  RawClient sender(served.port());
  sender.send(std::string("POST /big HTTP/1.1\r\n") + kSignedIn +
              "Content-Length: 3000000\r\n\r\n");
  for (std::size_t at = 0; at < body.size(); at += 700'000)
    sender.send(std::string_view(body).substr(at, 700'000));
  std::string answer = sender.receive([](const std::string& t) { return t.ends_with("3000000"); });
  EXPECT_TRUE(answer.ends_with("\r\n\r\n3000000")) << answer;
}

// A stream whose reader takes nothing: frames past the bound end it; a reply within the bound
// arrives whole once the reader takes it, however late.
TEST(ServerStreams, AStreamPastItsUnreadBoundEndsAndOneWithinItIsKept) {
  struct Case {
    const char* what;
    std::size_t bound;
    std::size_t piece;
    int pieces;
    bool ends;
  };
  const Case cases[] = {
      {"many frames past the bound", 1 << 20, 64 << 10, 384, true},
      {"one large reply past the bound", 1 << 20, 24 << 20, 1, true},
      {"one large reply within the bound", 16 << 20, 12 << 20, 1, false},
      {"many frames within the bound", 16 << 20, 4 << 10, 3072, false},
  };
  for (const Case& c : cases) {
    ServerLimits limits = patient_limits();
    limits.stream_unread_bytes = c.bound;
    Served served(limits);
    ASSERT_TRUE(served.server);
    RawClient reader(served.port(), 4096);
    reader.send(std::string("GET /stream HTTP/1.1\r\n") + kSignedIn + "\r\n");
    std::string head = reader.head();
    ASSERT_EQ(status_line(head), "HTTP/1.1 200 OK") << c.what;
    const std::size_t sent = c.piece * static_cast<std::size_t>(c.pieces);
    served.handler.feed(make_buffer(std::string(c.piece, 's')), c.pieces);
    served.server->wake();
    reader.widen_receive_buffer(1 << 20);
    std::string frames = reader.receive([&](const std::string& t) { return t.size() >= sent; });
    EXPECT_EQ(reader.peer_closed(), c.ends) << c.what;
    if (c.ends) {
      EXPECT_LT(frames.size(), sent) << c.what;
    } else {
      EXPECT_EQ(frames, std::string(sent, 's')) << c.what;
    }
  }
}

// Streams that each keep within their own bound may still together hold more than the server
// keeps for all: the streams furthest behind end first, and one that has little unread keeps on.
TEST(ServerStreams, StreamsPastTheWholeBoundEndFurthestBehindFirst) {
  ServerLimits limits = patient_limits();
  limits.stream_unread_bytes = 64 << 20;
  limits.all_streams_unread_bytes = 8 << 20;
  Served served(limits);
  ASSERT_TRUE(served.server);
  std::vector<std::unique_ptr<RawClient>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(std::make_unique<RawClient>(served.port(), 4096));
    readers.back()->send(std::string("GET /own-stream HTTP/1.1\r\n") + kSignedIn + "\r\n");
    ASSERT_EQ(status_line(readers.back()->head()), "HTTP/1.1 200 OK");
  }
  // 24 MiB for each of the first two, more than the sockets take; 1 MiB for the third.
  const Buffer piece = make_buffer(std::string(1 << 20, 's'));
  served.handler.feed_own(0, piece, 24);
  served.handler.feed_own(1, piece, 24);
  served.handler.feed_own(2, piece, 1);
  served.server->wake();
  readers[2]->widen_receive_buffer(1 << 20);
  EXPECT_EQ(readers[2]->receive([](const std::string& t) { return t.size() >= (1u << 20); }),
            std::string(1 << 20, 's'));
  for (int i = 0; i < 2; ++i) {
    readers[i]->widen_receive_buffer(1 << 20);
    std::string frames = readers[i]->receive([](const std::string&) { return false; });
    EXPECT_TRUE(readers[i]->peer_closed()) << i;
    EXPECT_LT(frames.size(), std::size_t{24} << 20) << i;
  }
  // The third is still open: what it is fed next arrives.
  served.handler.feed_own(2, make_buffer("more"), 1);
  served.server->wake();
  EXPECT_EQ(readers[2]->receive([](const std::string& t) { return t.size() >= 4; }), "more");
  EXPECT_FALSE(readers[2]->peer_closed());
}

}  // namespace
}  // namespace veltrane::shell
