#pragma once

#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/jobs.hpp"

namespace veltrane::commands {

// Marks a job for cancellation; its export stops at the next row or station. The only failure is
// the plain text for an unusable cancellation set.
Status cancel_job(CancelledJobs& cancelled_jobs, std::string_view job_id);

}  // namespace veltrane::commands
