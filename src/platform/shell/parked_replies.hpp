#pragma once

// The headless bridge's large replies: a reply's place on its page's stream holds a short
// announcement with an unguessable name, and the page fetches the body once as a response of its
// own, which a browser takes in far faster than a message of megabytes on its stream. The body
// waits here, parked for the stream that asked, until that one fetch or until the stream is gone.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// Safe from any thread. Each body belongs to an owner, the stream it was announced on.
class ParkedReplies {
 public:
  // Parks `json` for `owner` under a new name, which it returns; nothing when no name could be
  // made. Until finish() is called for it, the body is still being written in its final form.
  std::optional<std::string> park(std::string_view owner, Buffer json);
  // Ends the writing of a parked body: its rows form, when it has one, takes its place.
  void finish(std::string_view name, std::optional<Buffer> rows);
  // The body of that name, handed over once and only to its owner; asked for while it is being
  // written, once that is done (the writing is a pass over its text).
  std::optional<ParkedBody> take(std::string_view owner, std::string_view name);
  // Lets go of every body the owner did not fetch.
  void forget(std::string_view owner);
  void clear();
  // What the owner's unfetched bodies hold.
  std::size_t held_bytes(std::string_view owner) const;

 private:
  struct Parked {
    std::string owner;
    ParkedBody body;
    bool finished = false;
  };
  void release(const Parked& parked);

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::map<std::string, Parked, std::less<>> parked_;     // by name
  std::map<std::string, std::size_t, std::less<>> held_;  // bytes by owner
};

}  // namespace veltrane::shell
