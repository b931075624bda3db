#include "platform/shell/event_streams.hpp"

#include <algorithm>

#include "platform/json/writer.hpp"

namespace veltrane::shell {

std::string sse_frame(std::string_view json) {
  std::string frame = "data: ";
  frame.append(json);
  // In JSON text a raw line break can only be white space, and SSE would cut the frame at it.
  std::replace_if(
      frame.begin(), frame.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  frame += "\n\n";
  return frame;
}

std::string EventStreams::open() {
  std::lock_guard lock(mutex_);
  if (closed_) return {};
  std::string id = std::to_string(next_id_++);
  auto stream = std::make_shared<Stream>();
  std::string hello = R"({"type":"hello","stream":)";
  json::append_json_string(hello, id);
  hello += '}';
  stream->frames.push_back(sse_frame(hello));
  streams_.emplace(id, std::move(stream));
  return id;
}

EventStreams::Batch EventStreams::next(const std::string& id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return {{}, true};
  std::shared_ptr<Stream> stream = it->second;
  stream->wake.wait_for(lock, timeout, [&] { return closed_ || !stream->frames.empty(); });
  if (closed_) return {{}, true};
  Batch batch;
  for (std::string& frame : stream->frames)
    batch.frames += frame;
  stream->frames.clear();
  return batch;
}

void EventStreams::close(const std::string& id) {
  std::lock_guard lock(mutex_);
  streams_.erase(id);
}

bool EventStreams::contains(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return streams_.contains(id);
}

void EventStreams::reply(const std::string& id, std::uint64_t call_id, bool ok,
                         std::string_view json) {
  std::string message = R"({"type":"reply","id":)" + std::to_string(call_id) +
                        (ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"value":)");
  message.append(json);
  message += '}';
  std::lock_guard lock(mutex_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  it->second->frames.push_back(sse_frame(message));
  it->second->wake.notify_one();
}

void EventStreams::broadcast(std::string_view event, std::string_view payload_json) {
  std::string message = R"({"type":"event","event":)";
  json::append_json_string(message, event);
  message += R"(,"payload":)";
  message.append(payload_json);
  message += '}';
  std::string frame = sse_frame(message);
  std::lock_guard lock(mutex_);
  for (auto& [id, stream] : streams_) {
    stream->frames.push_back(frame);
    stream->wake.notify_one();
  }
}

void EventStreams::close_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [id, stream] : streams_)
    stream->wake.notify_all();
}

}  // namespace veltrane::shell
