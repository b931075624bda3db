#pragma once

// The climate series retrieval: for each requested climate station, in request order, its
// cached identifiers and the daily or hourly climate items GeoMet holds for the request's dates.
// Nothing is retried and nothing partial is returned.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/collect_series.hpp"
#include "commands/contexts.hpp"
#include "core/app_error.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"

namespace veltrane::commands {

// One series per fetched station, in request order (a repeated id is fetched again). At hourly
// resolution a station is fetched only when the cache knows it has hourly data (its flag, or
// both hourly dates); the others are skipped.
Result<std::vector<ClimateSeries>> retrieve_climate_series(const GeometContext& context,
                                                           const ClimateDataRequest& request);

using ClimateSeriesSink = SeriesSinkOf<ClimateSeries>;
// The same as a job's step, holding no series itself: before each station the job's
// cancellation is tested and a "query" event (i of n) reported, and each series goes to `take`,
// in request order, before the next station's event; after the last one a final (n of n) event
// names the skipped count.
Status retrieve_climate_series(const GeometContext& context, const ClimateDataRequest& request,
                               const JobContext& job, const ClimateSeriesSink& take);

// The body of `query_climate_series`: the series as the reply's JSON array, each station's
// written as it arrives. Past `most_values` values (a point's climate variables) it fails at
// once, before the next station is fetched.
Result<std::string> query_climate_series(const GeometContext& context,
                                         const ClimateDataRequest& request,
                                         std::uint64_t most_values = kMaxReplyValues);

}  // namespace veltrane::commands
