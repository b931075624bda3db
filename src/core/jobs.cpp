/*
 * Records cancelled job ids behind a mutex and sends job progress to the host. Cancellation is
 * cooperative: cancel stores an id and stops nothing itself, and a job learns of it by calling
 * cancel_requested or check_cancelled through its JobContext.
 */
#include "core/jobs.hpp"

#include "core/replies.hpp"
#include "platform/shell/host.hpp"

namespace veltrane {

bool CancelledJobs::cancel(std::string_view job_id) {
  return locked(*this, [&](auto& ids) {
    // poisoned_ is read inside the step because locked holds the mutex there.
    if (poisoned_) return false;
    // Cancelling an id twice leaves one entry, so a single clear removes it.
    ids.emplace(job_id);
    return true;
  });
}

bool CancelledJobs::contains(std::string_view job_id) const {
  return locked(*this,
                [&](const auto& ids) { return poisoned_ || ids.contains(std::string(job_id)); });
}

void CancelledJobs::clear(std::string_view job_id) {
  locked(*this, [&](auto& ids) {
    if (!poisoned_) ids.erase(std::string(job_id));
  });
}

void emit_job_progress(shell::Host& host, std::string_view job_id, std::string_view phase,
                       std::uint64_t completed, std::optional<std::uint64_t> total,
                       std::string_view message) {
  JobProgress progress{std::string(job_id), std::string(phase), completed, total,
                       std::string(message)};
  try {
    host.emit("job-progress", reply_text(progress));
  } catch (...) {
    // Reporting progress never fails a job.
  }
}

Status JobContext::check_cancelled() const {
  if (cancel_requested()) return unexpected(AppError::cancelled());
  return {};
}

void JobContext::report(std::string_view phase, std::uint64_t completed,
                        std::optional<std::uint64_t> total, std::string_view message) const {
  emit_job_progress(*host_, job_id_, phase, completed, total, message);
}

}  // namespace veltrane
