#pragma once

// The headless bridge's large replies: a reply's place on its page's stream holds a short
// announcement with an unguessable name, and the page fetches the body once as a response of its
// own, which a browser takes in far faster than a message of megabytes on its stream. The body
// waits here, parked for the stream that asked, until that one fetch, until the stream is gone,
// or until its page has fetched nothing for a long while, which a timer of its own watches. A
// fetched body counts until the server has written its last byte (it lets go of the text then),
// so that bodies read slowly are bounded as well as bodies never fetched. Past a stream's share
// its own oldest bodies give way, past the whole the oldest of the streams that hold the most;
// a stream's newest body never gives way to another stream's.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/shell/loopback_server.hpp"

namespace veltrane::shell {

// {"type":"reply","id":N,"ok":B,"body":"<name>"}
std::string reply_announcement(std::uint64_t call_id, bool ok, std::string_view name);

// How a parked reply's text is written: as the application wrote it, or in a form the page reads
// faster, the rows form (platform/json/rows.hpp) or the numbers form (platform/json/numbers.hpp).
enum class BodyForm { text, rows, numbers };

struct ParkedBody {
  Buffer text;
  BodyForm form = BodyForm::text;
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
// How the timer of unfetched bodies sleeps: for the time given, or until stopped.
using TimerSleep = std::function<void(std::chrono::steady_clock::duration, std::stop_token)>;

void sleep_unless_stopped(std::chrono::steady_clock::duration time, std::stop_token stop);

// Safe from any thread. Each body belongs to an owner, the stream it was announced on.
class ParkedReplies {
 public:
  explicit ParkedReplies(ParkedLimits limits = {},
                         SteadyClock now = &std::chrono::steady_clock::now,
                         TimerSleep sleep = sleep_unless_stopped);

  // Parks `json` for `owner` under a new name, which it returns; nothing when no name could be
  // made. Until finish() is called for it, the body is still being written in its final form.
  // The newest body is always kept; older ones give way to it when the limits say so.
  std::optional<std::string> park(std::string_view owner, Buffer json);
  // Ends the writing of a parked body: its other form, when it has one, takes its place.
  void finish(std::string_view name, std::optional<ParkedBody> form);
  // The body of that name, handed over once and only to its owner; asked for while it is being
  // written, once that is done (the writing is a pass over its text). A page reads its bodies
  // one after the other: one asked for while others of its owner are still being sent, with the
  // owner's bodies past its share or all of them past the whole, is let go instead.
  std::optional<ParkedBody> take(std::string_view owner, std::string_view name);
  // Lets go of every body the owner did not fetch.
  void forget(std::string_view owner);
  void clear();
  // What the owner's bodies hold, unfetched or still being sent, and what all of them hold.
  std::size_t held_bytes(std::string_view owner) const;
  std::size_t total_bytes() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Parked {
    std::string owner;
    ParkedBody body;
    std::uint64_t order = 0;  // parking order: the lowest is the oldest
    bool finished = false;
  };
  // A fetched body, until the server lets go of its text.
  struct Sending {
    std::string owner;
    std::weak_ptr<const std::string> text;
    std::size_t bytes = 0;
  };
  struct Owner {
    std::size_t bytes = 0;    // parked and being sent
    std::size_t sending = 0;  // of which being sent
    TimePoint active;         // its last park or fetch
  };
  using ByName = std::map<std::string, Parked, std::less<>>;

  void let_go_idle(TimePoint now);
  std::optional<TimePoint> next_idle_time() const;
  void time_unfetched(const std::stop_token& stop);
  void count_sent();
  std::size_t sent_bytes(std::optional<std::string_view> owner) const;
  void make_room(std::string_view owner, std::size_t size);
  bool let_go_oldest(std::string_view owner);
  bool let_go_for(std::string_view owner, std::size_t size);
  void release(ByName::iterator parked);
  void uncount(const std::string& owner, std::size_t bytes);
  std::size_t bytes_of(std::string_view owner) const;

  const ParkedLimits limits_;
  const SteadyClock now_;
  const TimerSleep sleep_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::condition_variable_any parked_one_;  // wakes the timer when it had nothing to time
  ByName parked_;
  // Counted while the server writes them; settled lazily, as the server lets go on its thread.
  std::vector<Sending> sending_;
  std::map<std::string, Owner, std::less<>> owners_;
  std::size_t total_ = 0;
  std::uint64_t next_order_ = 0;
  std::jthread timer_;  // declared last: it starts after the rest and stops before it goes
};

}  // namespace veltrane::shell
