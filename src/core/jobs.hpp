#pragma once

// Job cancellation and progress. The back end keeps no registry of running jobs, only the ids the
// user asked to cancel; jobs clear and test their own id.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/app_error.hpp"
#include "core/clock.hpp"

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

// A running job as its body sees it: where its events go, its id, the shared cancellation set
// and the clock. Cheap to copy; every job-taking function gets one instead of loose pieces.
class JobContext {
 public:
  JobContext(shell::Host& host, std::string job_id, std::shared_ptr<CancelledJobs> cancelled,
             Clock now)
      : host_(&host),
        job_id_(std::move(job_id)),
        cancelled_(std::move(cancelled)),
        now_(std::move(now)) {}

  const std::string& job_id() const { return job_id_; }
  shell::Host& host() const { return *host_; }
  text::Instant now() const { return now_(); }
  const Clock& clock() const { return now_; }

  // Forgets an earlier cancellation of this id.
  void clear_cancellation() const { cancelled_->clear(job_id_); }
  // True when the user cancelled this id, or when the set is unusable.
  bool cancel_requested() const { return cancelled_->contains(job_id_); }
  // The Cancelled error when cancel_requested(), else success.
  Status check_cancelled() const;
  // Emits "job-progress" for this id; a failure to emit is dropped.
  void report(std::string_view phase, std::uint64_t completed, std::optional<std::uint64_t> total,
              std::string_view message) const;

 private:
  shell::Host* host_;
  std::string job_id_;
  std::shared_ptr<CancelledJobs> cancelled_;
  Clock now_;
};

}  // namespace veltrane
