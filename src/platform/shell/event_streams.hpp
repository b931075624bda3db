#pragma once

// The headless bridge's ordered channel: one queue of Server-Sent-Events frames per open page.
// Every frame is queued under one lock, so a page receives events and its replies in the order in
// which they were sent, whichever threads sent them. A frame is its message's own text with the
// frame's head and tail as buffers around it, so a reply is never copied on its way out, and an
// event's text is shared by every stream. A queue holds what its page has not read yet, up
// to a bound past which the server ends the stream.
//
// A large reply does not travel on the stream: its place holds an announcement, and its body is
// parked (parked_replies.hpp) for the stream that asked, until that stream fetches it or closes.
// What a stream's parked bodies hold counts towards its bound as its unread frames do.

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

class EventStreams {
 public:
  // Replies of `large_reply_bytes` or more are announced and parked; by default none are.
  explicit EventStreams(std::size_t large_reply_bytes = std::numeric_limits<std::size_t>::max())
      : large_reply_bytes_(large_reply_bytes) {}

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
  // What the stream's parked replies hold, not yet fetched.
  std::size_t parked_bytes(const std::string& id) const;
  // An event, to every open stream.
  void broadcast(std::string_view event, std::string payload_json);

  // Ends every stream and refuses new ones, as the server stops.
  void close_all();

 private:
  // The parked body's name; an empty one when the stream is gone, and nothing when no name
  // could be made, so that the reply takes the stream.
  std::optional<std::string> announce(const std::string& id, std::uint64_t call_id, bool ok,
                                      const Buffer& json);

  const std::size_t large_reply_bytes_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Buffer>, std::less<>> streams_;
  ParkedReplies parked_;
  std::function<void()> wake_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace veltrane::shell
