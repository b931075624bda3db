#pragma once

// The export commands: each is a job that reports "job-progress" events, can be cancelled while
// it writes, and answers with the files it wrote.

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"

namespace veltrane::shell {
class Host;
}

namespace veltrane::commands {

// Retrieves the series of the request's stations and writes them as one CSV with its sidecar.
// A cancel request during the retrieval takes effect once every station has been retrieved;
// during the writing, before the next point. The files of the result are granted to the opener.
Result<ExportResult> export_data(const AppState& state, shell::Host& host,
                                 const ExportRequest& request);

}  // namespace veltrane::commands
