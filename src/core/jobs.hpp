#pragma once

// Job cancellation and progress. The back end keeps no registry of running jobs, only the ids the
// user asked to cancel; jobs clear and test their own id.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace veltrane {

namespace shell {
class Host;
}

class CancelledJobs {
 public:
  // Adds the id. Returns false, changing nothing, when the set is unusable because an earlier
  // holder failed while it held the lock.
  bool cancel(std::string_view job_id);
  // True when the id was cancelled, and also when the set is unusable: a job never runs on
  // after its state became unknown.
  bool contains(std::string_view job_id) const;
  // Removes the id; does nothing when the set is unusable.
  void clear(std::string_view job_id);
  bool poisoned() const;

 private:
  // Runs one step on the set under the lock. A holder that throws leaves the set in an unknown
  // state; every later holder sees the mark, as with a poisoned lock.
  template <class Self, class F>
  static auto locked(Self& self, F&& step) {
    std::lock_guard lock(self.mutex_);
    try {
      return step(self.ids_);
    } catch (...) {
      self.poisoned_ = true;
      throw;
    }
  }

  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;
  std::unordered_set<std::string> ids_;

  friend struct CancelledJobsTestAccess;
};

// The text `cancel_job` answers when the set is unusable.
inline constexpr std::string_view kCancellationUnavailable =
    "job cancellation state is unavailable";

// Builds a JobProgress and emits it as "job-progress"; a failure to emit is dropped.
void emit_job_progress(shell::Host& host, std::string_view job_id, std::string_view phase,
                       std::uint64_t completed, std::optional<std::uint64_t> total,
                       std::string_view message);

}  // namespace veltrane
