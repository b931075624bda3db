#pragma once

// The headless bridge's ordered channel: one queue of Server-Sent-Events frames per open page.
// Every frame is queued under one lock, so a page receives events and its replies in the order in
// which they were sent, whichever threads sent them. A frame is its message's own text with the
// frame's head and tail as buffers around it, so a reply is never copied on its way out, and an
// event's text is shared by every stream. A queue holds what its page has not read yet, however
// long that takes; the server ends a stream whose unread frames pass its bound.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/loopback_server.hpp"

namespace veltrane::shell {

// One SSE frame carrying a JSON text: "data: <json>\n\n".
std::string sse_frame(std::string_view json);

class EventStreams {
 public:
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
  void reply(const std::string& id, std::uint64_t call_id, bool ok, std::string json);
  // An event, to every open stream.
  void broadcast(std::string_view event, std::string payload_json);

  // Ends every stream and refuses new ones, as the server stops.
  void close_all();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Buffer>, std::less<>> streams_;
  std::function<void()> wake_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace veltrane::shell
