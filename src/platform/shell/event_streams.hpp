#pragma once

// The headless bridge's ordered channel: one queue of Server-Sent-Events frames per open page.
// Every frame is queued under one lock, so a page receives events and its replies in the order in
// which they were sent, whichever threads sent them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace veltrane::shell {

// One SSE frame carrying a JSON text: "data: <json>\n\n".
std::string sse_frame(std::string_view json);

class EventStreams {
 public:
  struct Batch {
    std::string frames;  // empty when the wait timed out
    bool closed = false;
  };

  // A new stream, its first frame already queued: {"type":"hello","stream":"<id>"}.
  std::string open();
  // Waits up to `timeout` for frames of a stream and takes them all.
  Batch next(const std::string& id, std::chrono::milliseconds timeout);
  void close(const std::string& id);
  bool contains(const std::string& id) const;

  // The reply to call `call_id`, to the stream that made it; dropped when that stream is gone.
  void reply(const std::string& id, std::uint64_t call_id, bool ok, std::string_view json);
  // An event, to every open stream.
  void broadcast(std::string_view event, std::string_view payload_json);

  // Ends every stream and refuses new ones, as the server stops.
  void close_all();

 private:
  struct Stream {
    std::deque<std::string> frames;
    std::condition_variable wake;
  };

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Stream>, std::less<>> streams_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace veltrane::shell
