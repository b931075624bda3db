#include "platform/shell/parked_replies.hpp"

#include <iterator>
#include <utility>

#include "platform/shell/secret.hpp"

namespace veltrane::shell {

std::string reply_announcement(std::uint64_t call_id, bool ok, std::string_view name) {
  std::string text = R"({"type":"reply","id":)" + std::to_string(call_id);
  text += ok ? R"(,"ok":true,"body":")" : R"(,"ok":false,"body":")";
  text += name;  // hex digits: nothing to escape
  text += "\"}";
  return text;
}

ParkedReplies::ParkedReplies(ParkedLimits limits, SteadyClock now)
    : limits_(limits), now_(std::move(now)) {}

std::optional<std::string> ParkedReplies::park(std::string_view owner, Buffer json) {
  auto name = random_token();
  if (!name) return std::nullopt;
  const std::size_t size = json->size();
  {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    let_go_idle(now);
    make_room(owner, size);
    parked_.insert_or_assign(*name, Parked{std::string(owner), {std::move(json)}, next_order_++});
    auto held = owners_.find(owner);
    if (held == owners_.end()) held = owners_.emplace(std::string(owner), Owner{}).first;
    held->second.bytes += size;
    held->second.active = now;
    total_ += size;
  }
  finished_.notify_all();  // a body let go for it is no longer awaited
  return name;
}

void ParkedReplies::finish(std::string_view name, std::optional<Buffer> rows) {
  {
    std::lock_guard lock(mutex_);
    auto it = parked_.find(name);
    if (it == parked_.end()) return;
    it->second.finished = true;
    if (rows) {
      const std::size_t before = it->second.body.text->size();
      const std::size_t after = (*rows)->size();
      if (auto held = owners_.find(it->second.owner); held != owners_.end())
        held->second.bytes = held->second.bytes - before + after;
      total_ = total_ - before + after;
      it->second.body = {std::move(*rows), true};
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
  ParkedBody body = it->second.body;
  if (auto held = owners_.find(owner); held != owners_.end()) held->second.active = now_();
  release(it);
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
    owners_.clear();
    total_ = 0;
  }
  finished_.notify_all();
}

std::size_t ParkedReplies::held_bytes(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  auto held = owners_.find(owner);
  return held == owners_.end() ? 0 : held->second.bytes;
}

std::size_t ParkedReplies::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

// A page that has neither fetched nor been sent a body for the whole wait has stopped fetching.
void ParkedReplies::let_go_idle(std::chrono::steady_clock::time_point now) {
  for (auto it = parked_.begin(); it != parked_.end();) {
    auto next = std::next(it);
    auto held = owners_.find(it->second.owner);
    if (held != owners_.end() && now - held->second.active >= limits_.unfetched_wait) release(it);
    it = next;
  }
}

// Past the owner's share its own oldest bodies give way, past the whole everyone's oldest.
void ParkedReplies::make_room(std::string_view owner, std::size_t size) {
  auto held_by_owner = [&] {
    auto held = owners_.find(owner);
    return held == owners_.end() ? 0 : held->second.bytes;
  };
  while (held_by_owner() + size > limits_.owner_bytes && let_go_oldest(owner)) {
  }
  while (total_ + size > limits_.total_bytes && let_go_oldest(std::nullopt)) {
  }
}

bool ParkedReplies::let_go_oldest(std::optional<std::string_view> of_owner) {
  auto oldest = parked_.end();
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    if (of_owner && it->second.owner != *of_owner) continue;
    if (oldest == parked_.end() || it->second.order < oldest->second.order) oldest = it;
  }
  if (oldest == parked_.end()) return false;
  release(oldest);
  return true;
}

void ParkedReplies::release(ByName::iterator parked) {
  const std::size_t size = parked->second.body.text->size();
  total_ -= size;
  if (auto held = owners_.find(parked->second.owner); held != owners_.end()) {
    held->second.bytes -= size;
    if (held->second.bytes == 0) owners_.erase(held);
  }
  parked_.erase(parked);
}

}  // namespace veltrane::shell
