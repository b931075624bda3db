#pragma once

// The export commands: each is a job that reports "job-progress" events, can be cancelled while
// it writes, and answers with the files it wrote. Each reserves the paths of its target as it
// starts, so a target that another export holds is refused before anything is retrieved.

#include <string>

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::shell {
class Host;
}

namespace veltrane::commands {

// Retrieves the series of the request's stations and writes them as one CSV with its sidecar.
// A cancel request during the retrieval takes effect before the next station; during the writing,
// before the next point and before the files take their places. The files of the result are
// granted to the opener.
Result<ExportResult> export_data(const AppState& state, shell::Host& host,
                                 const ExportRequest& request);

// Retrieves the climate series of the request's stations and writes them as one CSV with its
// sidecar. A cancel request takes effect before the next station, after the retrieval, before
// the next point written, or before the files take their places.
Result<ExportResult> export_climate_data(const AppState& state, shell::Host& host,
                                         const ClimateExportRequest& request);

// Write the cached records of the requested stations, in request order, in the chosen form. The
// failure is the text the page shows: an empty list and a list of which nothing is cached are
// answered with plain texts of their own (AppError::Plain), any other failure with its own error.
Result<ExportResult> export_station_metadata(const AppState& state, shell::Host& host,
                                             const StationMetadataExportRequest& request);
Result<ExportResult> export_climate_station_metadata(
    const AppState& state, shell::Host& host, const ClimateStationMetadataExportRequest& request);

// The exports' record of their publications under way, kept in the cache. A publication that
// cannot be recorded is not made.
PublicationLog cached_publication_log(const storage::CacheFile& cache);

// Run once at start, before any export: finishes or undoes each publication that a kill
// interrupted, and forgets it. One that a running process still holds is left to it. A cache
// that cannot be read leaves them for the next start.
void settle_interrupted_publications(const storage::CacheFile& cache);

}  // namespace veltrane::commands
