#include "platform/shell/parked_replies.hpp"

#include "platform/shell/secret.hpp"

namespace veltrane::shell {

std::string reply_announcement(std::uint64_t call_id, bool ok, std::string_view name) {
  std::string text = R"({"type":"reply","id":)" + std::to_string(call_id);
  text += ok ? R"(,"ok":true,"body":")" : R"(,"ok":false,"body":")";
  text += name;  // hex digits: nothing to escape
  text += "\"}";
  return text;
}

std::optional<std::string> ParkedReplies::park(std::string_view owner, Buffer json) {
  auto name = random_token();
  if (!name) return std::nullopt;
  const std::size_t size = json->size();
  std::lock_guard lock(mutex_);
  parked_.insert_or_assign(*name, Parked{std::string(owner), {std::move(json)}});
  auto held = held_.find(owner);
  if (held == held_.end()) held = held_.emplace(std::string(owner), 0).first;
  held->second += size;
  return name;
}

void ParkedReplies::finish(std::string_view name, std::optional<Buffer> rows) {
  {
    std::lock_guard lock(mutex_);
    auto it = parked_.find(name);
    if (it == parked_.end()) return;
    it->second.finished = true;
    if (rows) {
      auto held = held_.find(it->second.owner);
      if (held != held_.end()) held->second += (*rows)->size() - it->second.body.text->size();
      it->second.body = {std::move(*rows), true};
    }
  }
  finished_.notify_all();
}

std::optional<ParkedBody> ParkedReplies::take(std::string_view owner, std::string_view name) {
  std::unique_lock lock(mutex_);
  auto it = parked_.find(name);
  if (it == parked_.end() || it->second.owner != owner) return std::nullopt;
  finished_.wait(lock, [&] {
    it = parked_.find(name);
    return it == parked_.end() || it->second.finished;
  });
  if (it == parked_.end()) return std::nullopt;  // its stream closed meanwhile
  release(it->second);
  ParkedBody body = std::move(it->second.body);
  parked_.erase(it);
  return body;
}

void ParkedReplies::forget(std::string_view owner) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(parked_, [owner](const auto& entry) { return entry.second.owner == owner; });
    if (auto held = held_.find(owner); held != held_.end()) held_.erase(held);
  }
  finished_.notify_all();
}

void ParkedReplies::clear() {
  {
    std::lock_guard lock(mutex_);
    parked_.clear();
    held_.clear();
  }
  finished_.notify_all();
}

std::size_t ParkedReplies::held_bytes(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  auto held = held_.find(owner);
  return held == held_.end() ? 0 : held->second;
}

void ParkedReplies::release(const Parked& parked) {
  auto held = held_.find(parked.owner);
  if (held == held_.end()) return;
  held->second -= parked.body.text->size();
  if (held->second == 0) held_.erase(held);
}

}  // namespace veltrane::shell
