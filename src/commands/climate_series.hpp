#pragma once

// The climate series retrieval: for each requested climate station, in request order, its
// cached identifiers and the daily or hourly climate items GeoMet holds for the request's dates.
// Nothing is retried and nothing partial is returned.

#include <functional>
#include <string>
#include <vector>

#include "commands/contexts.hpp"
#include "core/app_error.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"

namespace veltrane::commands {

// One series per fetched station, in request order (a repeated id is fetched again). At hourly
// resolution a station is fetched only when the cache knows it has hourly data (its flag, or
// both hourly dates); the others are skipped.
Result<std::vector<ClimateSeries>> fetch_climate_series(const GeometContext& context,
                                                        const ClimateDataRequest& request);
// The same as a job's step: before each station the job's cancellation is tested and a "query"
// event (i of n) reported; after the last one a final (n of n) event names the skipped count.
Result<std::vector<ClimateSeries>> fetch_climate_series(const GeometContext& context,
                                                        const ClimateDataRequest& request,
                                                        const JobContext& job);

// Receives each fetched station's series as soon as it is made; an error stops the retrieval.
using ClimateSeriesSink = std::function<Status(ClimateSeries&&)>;
// The job's form that holds no series itself: each goes to `take`, in request order, before the
// next station's event, so a caller can keep only what it needs of each.
Status fetch_climate_series(const GeometContext& context, const ClimateDataRequest& request,
                            const JobContext& job, const ClimateSeriesSink& take);

// The body of `query_climate_series`: the series as the reply's JSON array.
Result<std::string> query_climate_series(const GeometContext& context,
                                         const ClimateDataRequest& request);

}  // namespace veltrane::commands
