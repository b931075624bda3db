/*
 * Requests cancellation through the shared set and turns its refusal into a plain error text.
 */
#include "commands/job_commands.hpp"

namespace veltrane::commands {

Status cancel_job(CancelledJobs& cancelled_jobs, std::string_view job_id) {
  if (!cancelled_jobs.cancel(job_id)) {
    return unexpected(AppError::plain(std::string(kCancellationUnavailable)));
  }
  return {};
}

}  // namespace veltrane::commands
