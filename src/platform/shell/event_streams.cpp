#include "platform/shell/event_streams.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/json/numbers.hpp"
#include "platform/json/rows.hpp"
#include "platform/json/writer.hpp"

namespace veltrane::shell {

namespace {

// In JSON text a raw line break can only be white space, and SSE would cut the frame at it.
// Compact text has none, so the scan is memchr's.
void flatten_lines(std::string& text) {
  for (char line_break : {'\n', '\r'}) {
    char* at = text.data();
    char* end = text.data() + text.size();
    while ((at = static_cast<char*>(std::memchr(at, line_break, end - at))) != nullptr)
      *at++ = ' ';
  }
}

const Buffer& frame_tail() {
  static const Buffer tail = make_buffer("}\n\n");
  return tail;
}

// A form written over a longer text keeps that text's room. Its whole pages past the form's end go
// back to the system while the body waits to be fetched, so that a parked body holds about what it
// counts towards the parked bounds; the buffer stays the string's, and nothing writes there again.
void release_spare_room(std::string& text) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (start + text.size() + 1 + page - 1) / page * page;
  const std::uintptr_t last = (start + text.capacity() + 1) / page * page;
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// Whether a large reply now holds its rows form, which the page reads faster. It is written over
// the reply's own text, so that the two are never held at once; a text that has none, or whose
// form could not be made, stays as it is.
bool to_rows_form(std::string& json) {
  try {
    if (!json::rows_form_in_place(json)) return false;
    release_spare_room(json);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The form in which the page reads a large reply fastest, which now holds it: the rows form, else
// the numbers form, whose numbers the page need not parse; the text as it stands when it has
// neither, or when the room for one could not be had.
BodyForm to_faster_form(std::string& json) {
  if (to_rows_form(json)) return BodyForm::rows;
  try {
    auto numbers = json::numbers_form(json);
    if (!numbers) return BodyForm::text;
    json = std::move(*numbers);
    return BodyForm::numbers;
  } catch (const std::bad_alloc&) {
    return BodyForm::text;
  }
}

}  // namespace

std::string sse_frame(std::string_view json) {
  std::string frame = "data: ";
  frame.append(json);
  flatten_lines(frame);
  frame += "\n\n";
  return frame;
}

void EventStreams::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::string EventStreams::open() {
  std::lock_guard lock(mutex_);
  if (closed_) return {};
  std::string id = std::to_string(next_id_++);
  std::string hello = R"({"type":"hello","stream":)";
  json::append_json_string(hello, id);
  hello += '}';
  push(streams_[id], make_buffer(sse_frame(hello)));
  return id;
}

bool EventStreams::drain(const std::string& id, std::vector<Buffer>& out) {
  {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(id);
    if (closed_ || it == streams_.end()) return false;
    Queue& queue = it->second;
    for (Buffer& buffer : queue.frames)
      out.push_back(std::move(buffer));
    // Its room goes too: a burst would otherwise keep it for the stream's life.
    std::vector<Buffer>().swap(queue.frames);
    queued_bytes_ -= queue.bytes;
    queue.bytes = 0;
  }
  drained_.notify_all();
  return true;
}

void EventStreams::close(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = streams_.find(id); it != streams_.end()) {
      queued_bytes_ -= it->second.bytes;
      streams_.erase(it);
    }
    parked_.forget(id);
  }
  drained_.notify_all();
}

bool EventStreams::contains(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return streams_.contains(id);
}

void EventStreams::reply(const std::string& id, std::uint64_t call_id, bool ok, std::string json) {
  if (json.size() >= large_reply_bytes_) {
    const BodyForm form = to_faster_form(json);
    const Buffer body = make_buffer(std::move(json));
    if (auto name = announce(id, call_id, ok, body)) {
      // Parked in its final form already; finishing it with that form marks it as such.
      if (!name->empty()) {
        parked_.finish(
            *name, form != BodyForm::text ? std::optional(ParkedBody{body, form}) : std::nullopt);
      }
      return;
    }
    // No name could be made: the reply takes the stream after all, which carries only the
    // text itself.
    if (form != BodyForm::text) {
      ok = false;
      json = R"("the reply could not be handed to the page: no name could be made for it")";
    } else {
      json = *body;
    }
  }
  Buffer head = make_buffer(R"(data: {"type":"reply","id":)" + std::to_string(call_id) +
                            (ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"value":)"));
  flatten_lines(json);
  Buffer body = make_buffer(std::move(json));
  std::unique_lock lock(mutex_);
  await_intake(lock);
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  push(it->second, std::move(head));
  push(it->second, std::move(body));
  push(it->second, frame_tail());
  if (wake_) wake_();
}

std::optional<std::string> EventStreams::announce(const std::string& id, std::uint64_t call_id,
                                                  bool ok, const Buffer& json) {
  std::unique_lock lock(mutex_);
  await_intake(lock);
  auto it = streams_.find(id);
  if (it == streams_.end()) return std::string();  // dropped with its stream
  auto name = parked_.park(id, json);
  if (!name) return std::nullopt;
  push(it->second, make_buffer(sse_frame(reply_announcement(call_id, ok, *name))));
  if (wake_) wake_();
  return name;
}

std::optional<ParkedBody> EventStreams::take_body(const std::string& id, std::string_view name) {
  return parked_.take(id, name);
}

void EventStreams::broadcast(std::string_view event, std::string payload_json) {
  // One buffer for the whole frame, shared by every stream: a stream that lags holds one piece
  // an event, not three.
  std::string frame = R"(data: {"type":"event","event":)";
  json::append_json_string(frame, event);
  frame += R"(,"payload":)";
  flatten_lines(payload_json);
  frame += payload_json;
  frame += "}\n\n";
  const Buffer shared = make_buffer(std::move(frame));
  std::unique_lock lock(mutex_);
  await_intake(lock);
  for (auto& [id, queue] : streams_)
    push(queue, shared);
  if (wake_) wake_();
}

void EventStreams::push(Queue& queue, Buffer frame) {
  const std::size_t bytes = frame->size() + sizeof(Buffer);
  queue.frames.push_back(std::move(frame));
  queue.bytes += bytes;
  queued_bytes_ += bytes;
}

// The server drains every stream at once, so this waits for one pass of it. A server that does
// not come (it is stopping, or a test drives the streams alone) holds a sender no longer than the
// wait.
void EventStreams::await_intake(std::unique_lock<std::mutex>& lock) {
  if (queued_bytes_ <= intake_.bytes) return;
  drained_.wait_for(lock, intake_.wait,
                    [this] { return closed_ || queued_bytes_ <= intake_.bytes; });
}

void EventStreams::close_all() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    parked_.clear();
    if (wake_) wake_();
  }
  drained_.notify_all();
}

}  // namespace veltrane::shell
