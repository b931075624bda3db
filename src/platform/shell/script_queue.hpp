#pragma once

// The window's one ordered channel to the page: every reply and every event becomes a script,
// queued from any thread and evaluated on the main loop in the order it was queued. So an event
// emitted before a reply reaches the page before that reply, and one emitted after it, after.
// Each page load is a generation of its own: call ids start again with each load, so a reply owed
// to an earlier load is dropped, never handed to the page now there. Events go to whichever page
// is there.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/host.hpp"
#include "platform/shell/text_argument.hpp"
#include "platform/shell/web_process_messages.hpp"

namespace veltrane::shell {

// One evaluation in the page: a script, or, with `argument`, the body of a function that takes
// that text as its argument `text`. A text of megabytes goes over as a value so, never as source
// the page would have to read as script.
struct PageScript {
  std::string source;
  std::shared_ptr<const TextArgument> argument;
  // With `argument`, the script that hands the receiver the value the web-process extension set
  // aside instead.
  std::string set_aside_source;
  // The page load a reply is owed to; an event has none.
  std::optional<std::uint64_t> generation;
};

class ScriptQueue {
 public:
  // `wake` asks the main loop to call drain() soon. It runs once for each batch, outside the
  // lock, on the thread that queued the batch's first script.
  explicit ScriptQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Safe from any thread; a script queued after close(), or a reply owed to an earlier page load
  // than the current one, is dropped.
  void push(std::string script);
  void push(PageScript script);
  // On the main loop, as a new page load begins: drops the replies still queued for earlier loads
  // and returns the new load's generation.
  std::uint64_t begin_generation();
  // The current page load's generation, to tag the calls it makes.
  std::uint64_t generation();
  // On the main loop: hands every queued script to `evaluate`, oldest first.
  void drain(const std::function<void(const PageScript&)>& evaluate);
  // Drops what is queued and everything after it: the page is gone.
  void close();

 private:
  bool stale(const PageScript& script) const;

  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<PageScript> scripts_;
  std::uint64_t generation_ = 0;
  bool scheduled_ = false;
  bool closed_ = false;
};

// The script that settles the page's call `call_id`: {"type":"reply","id","ok","value"}.
std::string reply_script(std::uint64_t call_id, bool ok, std::string_view value_json);
// The evaluation that settles call `call_id` with a large value: the text goes over as it is.
PageScript large_reply_script(std::uint64_t call_id, bool ok, std::string value_json);
// Answers the page's call `call_id`, made by page load `generation`, through `queue`: once, as a
// large reply from `large_reply_bytes` on; nothing if the queue is gone.
Responder page_responder(std::weak_ptr<ScriptQueue> queue, std::uint64_t call_id,
                         std::uint64_t generation, std::size_t large_reply_bytes);
// The script that hands an event to the page: {"type":"event","event","payload"}.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace veltrane::shell
