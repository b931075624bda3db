#pragma once

// The headless bridge's large replies: a reply's place on its page's stream holds a short
// announcement with an unguessable name, and the page fetches the body once as a response of its
// own, which a browser takes in far faster than a message of megabytes on its stream. The body
// waits here, parked for the stream that asked, until that one fetch, until the stream is gone,
// or until its page has fetched nothing for a long while. A page that never fetches cannot have
// bodies pile up: past a stream's share or the whole, its oldest unfetched bodies are let go.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/loopback_server.hpp"

namespace veltrane::shell {

// {"type":"reply","id":N,"ok":B,"body":"<name>"}
std::string reply_announcement(std::uint64_t call_id, bool ok, std::string_view name);

// A parked reply's text: as the application wrote it, or in the rows form (platform/json/rows.hpp).
struct ParkedBody {
  Buffer text;
  bool rows = false;
};

// Far above what a page has parked at once (it fetches its bodies one after the other, and the
// largest real reply is about 40 MB); the wait is long enough for a page busy with the body
// before.
struct ParkedLimits {
  std::size_t owner_bytes = std::size_t{512} << 20;
  std::size_t total_bytes = std::size_t{1024} << 20;
  std::chrono::milliseconds unfetched_wait{120'000};
};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Safe from any thread. Each body belongs to an owner, the stream it was announced on.
class ParkedReplies {
 public:
  explicit ParkedReplies(ParkedLimits limits = {},
                         SteadyClock now = &std::chrono::steady_clock::now);

  // Parks `json` for `owner` under a new name, which it returns; nothing when no name could be
  // made. Until finish() is called for it, the body is still being written in its final form.
  // The newest body is always kept; older ones give way to it when the limits say so.
  std::optional<std::string> park(std::string_view owner, Buffer json);
  // Ends the writing of a parked body: its rows form, when it has one, takes its place.
  void finish(std::string_view name, std::optional<Buffer> rows);
  // The body of that name, handed over once and only to its owner; asked for while it is being
  // written, once that is done (the writing is a pass over its text).
  std::optional<ParkedBody> take(std::string_view owner, std::string_view name);
  // Lets go of every body the owner did not fetch.
  void forget(std::string_view owner);
  void clear();
  // What the owner's unfetched bodies hold, and what all of them hold.
  std::size_t held_bytes(std::string_view owner) const;
  std::size_t total_bytes() const;

 private:
  struct Parked {
    std::string owner;
    ParkedBody body;
    std::uint64_t order = 0;  // parking order: the lowest is the oldest
    bool finished = false;
  };
  struct Owner {
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point active;  // its last park or fetch
  };
  using ByName = std::map<std::string, Parked, std::less<>>;

  void let_go_idle(std::chrono::steady_clock::time_point now);
  void make_room(std::string_view owner, std::size_t size);
  bool let_go_oldest(std::optional<std::string_view> of_owner);
  void release(ByName::iterator parked);

  const ParkedLimits limits_;
  const SteadyClock now_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  ByName parked_;
  std::map<std::string, Owner, std::less<>> owners_;
  std::size_t total_ = 0;
  std::uint64_t next_order_ = 0;
};

}  // namespace veltrane::shell
