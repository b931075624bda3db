// The loopback server's own bounds, with short limits: a head's deadline, and requests one after
// another on one connection.

#include "platform/shell/loopback_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "raw_client.hpp"

namespace veltrane::shell {
namespace {

using namespace std::chrono_literals;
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
  std::this_thread::sleep_for(1s);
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

}  // namespace
}  // namespace veltrane::shell
