#pragma once

// A loopback client for the server tests that sends exactly the bytes it is given.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/patience.hpp"

namespace veltrane::shell::testing {

using namespace std::chrono_literals;

// A connection that sends exactly the bytes a test gives it, as a hostile or slow client would.
class RawClient {
 public:
  explicit RawClient(int port, int receive_buffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Whether the last receive() ended because the server closed the connection.
  bool peer_closed() const { return peer_closed_; }
  // A reader that starts taking again at its full pace; the window it can open is fixed at connect.
  void widen_receive_buffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // What arrives until `enough` holds, the peer closes, or nothing comes for `quiet`.
  std::string receive(const std::function<bool(const std::string&)>& enough,
                      std::chrono::milliseconds quiet = test_support::patient(3s)) {
    std::string text;
    char chunk[65536];
    while (!enough(text)) {
      pollfd polled{fd_, POLLIN, 0};
      if (::poll(&polled, 1, static_cast<int>(quiet.count())) <= 0) break;
      ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      peer_closed_ = got == 0;
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }
  // The status line and head of one answer.
  std::string head(std::chrono::milliseconds quiet = test_support::patient(3s)) {
    std::string text = receive(
        [](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; }, quiet);
    return text.substr(0, text.find("\r\n\r\n"));
  }

 private:
  int fd_;
  bool connected_ = false;
  bool peer_closed_ = false;
};

inline std::string status_line(const std::string& head) {
  return head.substr(0, head.find("\r\n"));
}

}  // namespace veltrane::shell::testing
