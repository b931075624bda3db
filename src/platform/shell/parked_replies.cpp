#include "platform/shell/parked_replies.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include "platform/shell/secret.hpp"

namespace veltrane::shell {

std::string reply_announcement(std::uint64_t call_id, bool ok, std::string_view name) {
  std::string text = R"({"type":"reply","id":)" + std::to_string(call_id);
  text += ok ? R"(,"ok":true,"body":")" : R"(,"ok":false,"body":")";
  text += name;  // hex digits: nothing to escape
  text += "\"}";
  return text;
}

void sleep_unless_stopped(std::chrono::steady_clock::duration time, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::unique_lock lock(mutex);
  stopped.wait_for(lock, stop, time, [] { return false; });
}

ParkedReplies::ParkedReplies(ParkedLimits limits, SteadyClock now, TimerSleep sleep)
    : limits_(limits),
      now_(std::move(now)),
      sleep_(std::move(sleep)),
      timer_([this](std::stop_token stop) { time_unfetched(stop); }) {}

std::optional<std::string> ParkedReplies::park(std::string_view owner, Buffer json) {
  auto name = random_token();
  if (!name) return std::nullopt;
  const std::size_t size = json->size();
  {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    count_sent();
    let_go_idle(now);
    make_room(owner, size);
    parked_.insert_or_assign(*name, Parked{std::string(owner), {std::move(json)}, next_order_++});
    auto held = owners_.find(owner);
    if (held == owners_.end()) held = owners_.emplace(std::string(owner), Owner{}).first;
    held->second.bytes += size;
    held->second.active = now;
    total_ += size;
  }
  parked_one_.notify_all();
  finished_.notify_all();  // a body let go for it is no longer awaited
  return name;
}

void ParkedReplies::finish(std::string_view name, std::optional<ParkedBody> form) {
  {
    std::lock_guard lock(mutex_);
    auto it = parked_.find(name);
    if (it == parked_.end()) return;
    it->second.finished = true;
    if (form) {
      const std::size_t before = it->second.body.text->size();
      const std::size_t after = form->text->size();
      if (auto held = owners_.find(it->second.owner); held != owners_.end())
        held->second.bytes = held->second.bytes - before + after;
      total_ = total_ - before + after;
      it->second.body = std::move(*form);
    }
  }
  finished_.notify_all();
}

std::optional<ParkedBody> ParkedReplies::take(std::string_view owner, std::string_view name) {
  std::unique_lock lock(mutex_);
  let_go_idle(now_());
  auto it = parked_.find(name);
  if (it == parked_.end() || it->second.owner != owner) return std::nullopt;
  finished_.wait(lock, [&] {
    it = parked_.find(name);
    return it == parked_.end() || it->second.finished;
  });
  if (it == parked_.end()) return std::nullopt;  // its stream closed meanwhile, or it gave way
  count_sent();
  auto held = owners_.find(owner);
  if (held == owners_.end()) return std::nullopt;
  Owner& counted = held->second;
  counted.active = now_();
  if (counted.sending > 0 &&
      (counted.bytes > limits_.owner_bytes || total_ > limits_.total_bytes)) {
    release(it);
    return std::nullopt;
  }
  ParkedBody body = it->second.body;
  const std::size_t size = body.text->size();
  counted.sending += size;
  sending_.push_back({std::string(owner), body.text, size});
  parked_.erase(it);  // its bytes stay counted as being sent
  return body;
}

void ParkedReplies::forget(std::string_view owner) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = parked_.begin(); it != parked_.end();) {
      auto next = std::next(it);
      if (it->second.owner == owner) release(it);
      it = next;
    }
  }
  finished_.notify_all();
}

void ParkedReplies::clear() {
  {
    std::lock_guard lock(mutex_);
    parked_.clear();
    sending_.clear();
    owners_.clear();
    total_ = 0;
  }
  finished_.notify_all();
}

std::size_t ParkedReplies::held_bytes(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  return bytes_of(owner) - sent_bytes(owner);
}

std::size_t ParkedReplies::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_ - sent_bytes(std::nullopt);
}

// A page that has neither fetched nor been sent a body for the whole wait has stopped fetching.
void ParkedReplies::let_go_idle(TimePoint now) {
  for (auto it = parked_.begin(); it != parked_.end();) {
    auto next = std::next(it);
    auto held = owners_.find(it->second.owner);
    if (held != owners_.end() && now - held->second.active >= limits_.unfetched_wait) release(it);
    it = next;
  }
}

// When the first owner with a body unfetched will have been idle for the whole wait.
std::optional<ParkedReplies::TimePoint> ParkedReplies::next_idle_time() const {
  std::optional<TimePoint> first;
  for (const auto& [name, parked] : parked_) {
    auto held = owners_.find(parked.owner);
    if (held == owners_.end()) continue;
    const TimePoint idle = held->second.active + limits_.unfetched_wait;
    if (!first || idle < *first) first = idle;
  }
  return first;
}

// Unfetched bodies go once their page is idle for the wait, whether or not anything else is
// parked. A park or a fetch only moves that time on, so the timer sleeps until the first one.
void ParkedReplies::time_unfetched(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const std::size_t before = parked_.size();
    let_go_idle(now_());
    if (parked_.size() != before) finished_.notify_all();
    const auto idle = next_idle_time();
    if (!idle) {
      // Waits for a body with an idle time: one whose owner counts nothing has none.
      parked_one_.wait(lock, stop, [this] { return next_idle_time().has_value(); });
      continue;
    }
    const auto time = *idle - now_();
    lock.unlock();
    sleep_(time, stop);
    lock.lock();
  }
}

// The bodies the server has written whole no longer count.
void ParkedReplies::count_sent() {
  std::erase_if(sending_, [this](const Sending& sent) {
    if (!sent.text.expired()) return false;
    auto held = owners_.find(sent.owner);
    if (held != owners_.end()) held->second.sending -= sent.bytes;
    uncount(sent.owner, sent.bytes);
    return true;
  });
}

// What the server has written whole of the owner's bodies, or of all, not yet uncounted.
std::size_t ParkedReplies::sent_bytes(std::optional<std::string_view> owner) const {
  std::size_t bytes = 0;
  for (const Sending& sent : sending_) {
    if (sent.text.expired() && (!owner || sent.owner == *owner)) bytes += sent.bytes;
  }
  return bytes;
}

// Past the owner's share its own oldest bodies give way; past the whole, those of the streams
// that hold the most.
void ParkedReplies::make_room(std::string_view owner, std::size_t size) {
  while (bytes_of(owner) + size > limits_.owner_bytes && let_go_oldest(owner)) {
  }
  while (total_ + size > limits_.total_bytes && let_go_for(owner, size)) {
  }
}

bool ParkedReplies::let_go_oldest(std::string_view owner) {
  auto oldest = parked_.end();
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    if (it->second.owner != owner) continue;
    if (oldest == parked_.end() || it->second.order < oldest->second.order) oldest = it;
  }
  if (oldest == parked_.end()) return false;
  release(oldest);
  return true;
}

// Lets go of the oldest body of the stream that holds the most, counting the `size` that
// `owner` is about to park, among the bodies that may give way for it: all of the owner's own,
// which are older than the one coming, and all but the newest of every other stream's.
bool ParkedReplies::let_go_for(std::string_view owner, std::size_t size) {
  struct Candidate {
    ByName::iterator oldest;
    ByName::iterator newest;
    std::size_t count = 0;
  };
  std::map<std::string_view, Candidate> streams;
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    auto [entry, added] = streams.try_emplace(it->second.owner, Candidate{it, it, 0});
    Candidate& c = entry->second;
    if (it->second.order < c.oldest->second.order) c.oldest = it;
    if (it->second.order > c.newest->second.order) c.newest = it;
    ++c.count;
  }
  auto chosen = parked_.end();
  std::size_t most = 0;
  for (const auto& [name, c] : streams) {
    const bool own = name == owner;
    if (!own && c.count < 2) continue;  // only its newest is left
    const std::size_t held = bytes_of(name) + (own ? size : 0);
    const bool first = chosen == parked_.end();
    if (first || held > most || (held == most && c.oldest->second.order < chosen->second.order)) {
      chosen = c.oldest;
      most = held;
    }
  }
  if (chosen == parked_.end()) return false;
  release(chosen);
  return true;
}

void ParkedReplies::release(ByName::iterator parked) {
  const std::string owner = parked->second.owner;
  const std::size_t size = parked->second.body.text->size();
  parked_.erase(parked);
  uncount(owner, size);
}

void ParkedReplies::uncount(const std::string& owner, std::size_t bytes) {
  total_ -= bytes;
  if (auto held = owners_.find(owner); held != owners_.end()) {
    held->second.bytes -= bytes;
    if (held->second.bytes == 0) owners_.erase(held);
  }
}

std::size_t ParkedReplies::bytes_of(std::string_view owner) const {
  auto held = owners_.find(owner);
  return held == owners_.end() ? 0 : held->second.bytes;
}

}  // namespace veltrane::shell
