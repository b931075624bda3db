#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the headless bridge. One thread serves every
// connection without blocking, so a slow or stalled client holds no worker: each request head has
// a size cap and a deadline, a body is read only when the handler admits it (with its own cap),
// and an open event stream is a queue of buffers written as fast as its reader takes them.
// Answers are handed over as shared buffers and written with writev, never copied.
// A connection is a stranger's until a head the handler signs in arrives on it: strangers get a
// short deadline and a share of the slots, and give way to newer ones, so they never hold a slot
// the page needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.hpp"

namespace veltrane::shell {

using Buffer = std::shared_ptr<const std::string>;

Buffer make_buffer(std::string text);

struct HttpRequest {
  std::string method;
  std::string path;       // the target without its query or its scheme and host
  std::string authority;  // the host an absolute-form target names, else empty
  std::string query;      // after '?', raw
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The first value of a header, or nothing.
  const std::string* header(std::string_view lower_name) const;
  std::size_t header_count(std::string_view lower_name) const;
  // The Content-Type without its parameters, in lower case; empty when absent.
  std::string media_type() const;
  // The value of every cookie of that name, from every Cookie header.
  std::vector<std::string_view> cookies(std::string_view name) const;
  // A query parameter's raw value; empty when absent.
  std::string_view query_value(std::string_view name) const;
};

// What an open event stream has to send; the server drains it whenever it is woken.
class StreamFeed {
 public:
  virtual ~StreamFeed() = default;
  // Moves the queued buffers to `out`; false once the stream has ended.
  virtual bool drain(std::vector<Buffer>& out) = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Buffer body;
  // When set, the body is this stream's buffers until it ends, and then the connection closes.
  std::unique_ptr<StreamFeed> stream;
};

HttpResponse text_response(int status, std::string text);

// A request whose head the handler may answer at once, or admit with a body of at most
// `body_limit` bytes for on_body(). `signed_in` when the head carries the session: its connection
// is the page's from then on.
struct Admission {
  std::optional<HttpResponse> answer;
  std::size_t body_limit = 0;
  bool signed_in = false;
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  virtual Admission on_head(const HttpRequest& request) = 0;
  virtual HttpResponse on_body(const HttpRequest& request) = 0;
};

struct ServerLimits {
  std::size_t head_bytes = 32 * 1024;
  // For the whole head, from the first byte awaited, and the body that follows it.
  std::chrono::milliseconds head_deadline{10'000};
  // An answer (not an event stream) whose reader takes nothing for this long is given up.
  std::chrono::milliseconds answer_stall{30'000};
  // A line that keeps an idle event stream open and finds readers that went away.
  std::chrono::milliseconds heartbeat{5'000};
  std::size_t connections = 512;
  // Connections not signed in: their own head deadline, and at most this many of the slots; a
  // newer one pushes out the oldest.
  std::chrono::milliseconds unauthenticated_head_deadline{2'000};
  std::size_t unauthenticated_connections = 384;
  // An event stream whose unread frames come to more than this is closed, and its page
  // reconnects. Well above what a reading page has queued (its large replies are fetched apart).
  std::size_t stream_unread_bytes = 32 * 1024 * 1024;
  // The same over every stream together, since each may keep just under its own: past it, the
  // streams furthest behind are closed first. A frame counts once for each stream that holds it.
  std::size_t all_streams_unread_bytes = 128 * 1024 * 1024;
};

class LoopbackServer {
 public:
  // Binds 127.0.0.1:port (0 picks a free one) and serves on a thread of its own; the failure text
  // when the port cannot be bound. The handler is called on that thread and must outlive it.
  static Expected<std::unique_ptr<LoopbackServer>, std::string> start(std::uint16_t port,
                                                                      HttpHandler& handler,
                                                                      ServerLimits limits = {});
  struct Impl;
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  // How many answers were given up because their reader stopped taking them; safe from any thread.
  std::size_t answers_given_up() const;
  // Makes the server drain its event streams; safe from any thread.
  void wake();
  // Closes every connection and ends the thread; safe from any thread.
  void stop();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltrane::shell
