#pragma once

// The headless bridge's ordered channel: one queue of Server-Sent-Events frames per open page.
// Every frame is queued under one lock, so a page receives events and its replies in the order in
// which they were sent, whichever threads sent them. A frame is its message's own text with the
// frame's head and tail as buffers around it, so a reply is never copied on its way out, and an
// event's text is shared by every stream. A queue holds what its page has not read yet, up
// to a bound past which the server ends the stream.
//
// A large reply does not travel on the stream: its place holds an announcement, and its body is
// parked (parked_replies.hpp) for the stream that asked, under bounds of its own. A parked body is
// not an unread frame: a page that has yet to fetch it keeps its stream.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/loopback_server.hpp"
#include "platform/shell/parked_replies.hpp"

namespace veltrane::shell {

// One SSE frame carrying a JSON text: "data: <json>\n\n".
std::string sse_frame(std::string_view json);

// What the streams may hold before the server takes it: frames can come far faster than the
// server moves them to their connections, and every stream would keep its copy of each. Past the
// bound a sender waits for the server, at most `wait`, so that the server's own bounds on unread
// frames, which know which readers take nothing, decide which streams end.
struct IntakeBound {
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  std::chrono::milliseconds wait{1'000};
};

class EventStreams {
 public:
  // Replies of `large_reply_bytes` or more are announced and parked; by default none are.
  explicit EventStreams(std::size_t large_reply_bytes = std::numeric_limits<std::size_t>::max(),
                        IntakeBound intake = {}, ParkedLimits parked = {},
                        SteadyClock now = &std::chrono::steady_clock::now)
      : large_reply_bytes_(large_reply_bytes), intake_(intake), parked_(parked, std::move(now)) {}

  // Called whenever a stream has new frames or ends, until it is replaced; once this returns,
  // the old one is no longer running.
  void set_wake(std::function<void()> wake);

  // A new stream, its first frame already queued: {"type":"hello","stream":"<id>"}.
  std::string open();
  // Moves a stream's queued buffers to `out`; false once it is closed or gone.
  bool drain(const std::string& id, std::vector<Buffer>& out);
  void close(const std::string& id);
  bool contains(const std::string& id) const;

  // The reply to call `call_id`, to the stream that made it; dropped when that stream is gone.
  // A large one goes as {"type":"reply","id":N,"ok":B,"body":"<name>"}, its text parked.
  void reply(const std::string& id, std::uint64_t call_id, bool ok, std::string json);
  // A parked reply's text, handed over once and only to the stream it was announced on.
  std::optional<ParkedBody> take_body(const std::string& id, std::string_view name);
  // An event, to every open stream.
  void broadcast(std::string_view event, std::string payload_json);

  // Ends every stream and refuses new ones, as the server stops.
  void close_all();

 private:
  struct Queue {
    std::vector<Buffer> frames;
    std::size_t bytes = 0;  // the frames' bytes and their places
  };

  // The parked body's name; an empty one when the stream is gone, and nothing when no name
  // could be made, so that the reply takes the stream.
  std::optional<std::string> announce(const std::string& id, std::uint64_t call_id, bool ok,
                                      const Buffer& json);
  // Each under the lock.
  void push(Queue& queue, Buffer frame);
  void await_intake(std::unique_lock<std::mutex>& lock);

  const std::size_t large_reply_bytes_;
  const IntakeBound intake_;
  mutable std::mutex mutex_;
  std::condition_variable drained_;
  std::map<std::string, Queue, std::less<>> streams_;
  std::size_t queued_bytes_ = 0;  // over every stream
  ParkedReplies parked_;
  std::function<void()> wake_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace veltrane::shell
