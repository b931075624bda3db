#include "platform/shell/script_queue.hpp"

#include <atomic>

#include "platform/json/writer.hpp"

namespace veltrane::shell {

namespace {

// The message goes in as string literals that the receiver parses, so no text of the back end is
// ever read as script. The frame's head and tail are literals of their own, joined to the body's
// with '+', so that the body is escaped once, straight into the one script buffer.
std::string receiver_call(std::string_view head, std::string_view body, std::string_view tail) {
  std::string script;
  script.reserve(kReceiverName.size() + head.size() + body.size() + body.size() / 4 + 32);
  script = "window.";
  script += kReceiverName;
  script += '(';
  json::append_json_string(script, head);
  script += '+';
  json::append_json_string(script, body);
  script += '+';
  json::append_json_string(script, tail);
  script += ");";
  return script;
}

}  // namespace

void ScriptQueue::push(std::string script) {
  push(PageScript{std::move(script), nullptr, {}, std::nullopt});
}

void ScriptQueue::push(PageScript script) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || stale(script)) return;
    scripts_.push_back(std::move(script));
    first = !scheduled_;
    scheduled_ = true;
  }
  if (first) wake_();
}

bool ScriptQueue::stale(const PageScript& script) const {
  return script.generation && *script.generation != generation_;
}

std::uint64_t ScriptQueue::begin_generation() {
  std::deque<PageScript> queued;  // what is dropped is destroyed outside the lock
  std::lock_guard lock(mutex_);
  ++generation_;
  queued.swap(scripts_);
  for (PageScript& script : queued)
    if (!stale(script)) scripts_.push_back(std::move(script));
  return generation_;
}

std::uint64_t ScriptQueue::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

void ScriptQueue::drain(const std::function<void(const PageScript&)>& evaluate) {
  std::deque<PageScript> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(scripts_);
    scheduled_ = false;
  }
  for (const PageScript& script : batch)
    evaluate(script);
}

void ScriptQueue::close() {
  std::deque<PageScript> dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(scripts_);
}

std::string reply_script(std::uint64_t call_id, bool ok, std::string_view value_json) {
  const std::string head = R"({"type":"reply","id":)" + std::to_string(call_id) +
                           (ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"value":)");
  return receiver_call(head, value_json, "}");
}

PageScript large_reply_script(std::uint64_t call_id, bool ok, std::string value_json) {
  std::string message;
  json::append_json_string(message, R"({"type":"reply","id":)" + std::to_string(call_id) +
                                        (ok ? R"(,"ok":true})" : R"(,"ok":false})"));
  std::string source = "window.";
  source += kReceiverName;
  source += "(" + message + ", text);";
  // The same call over the value the web-process extension set aside, which it takes away.
  // A block of its own: each such script declares `text` again.
  std::string set_aside = "{ const text = window.";
  set_aside += kLargeValueName;
  set_aside += "; delete window.";
  set_aside += kLargeValueName;
  set_aside += "; window.";
  set_aside += kReceiverName;
  set_aside += "(" + message + ", text); }";
  return {std::move(source), std::make_shared<const TextArgument>(std::move(value_json)),
          std::move(set_aside), std::nullopt};
}

Responder page_responder(std::weak_ptr<ScriptQueue> queue, std::uint64_t call_id,
                         std::uint64_t generation, std::size_t large_reply_bytes) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return Responder([queue = std::move(queue), call_id, generation, answered, large_reply_bytes](
                       bool ok, std::string json) {
    // A call is answered once; a later answer is dropped.
    if (answered->exchange(true)) return;
    auto live = queue.lock();
    if (!live) return;
    PageScript script =
        json.size() >= large_reply_bytes
            ? large_reply_script(call_id, ok, std::move(json))
            : PageScript{reply_script(call_id, ok, json), nullptr, {}, std::nullopt};
    script.generation = generation;
    live->push(std::move(script));
  });
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string head = R"({"type":"event","event":)";
  json::append_json_string(head, event);
  head += R"(,"payload":)";
  return receiver_call(head, payload_json, "}");
}

}  // namespace veltrane::shell
