#pragma once

#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "platform/expected.hpp"

namespace veltrane::commands {

// Marks a job for cancellation; its export stops at the next row or station. The only failure is
// the plain text for an unusable cancellation set.
Expected<void, std::string> cancel_job(AppState& state, std::string_view job_id);

}  // namespace veltrane::commands
