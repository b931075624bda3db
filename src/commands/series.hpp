#pragma once

// The hydrometric series dispatcher: for each requested station it picks the installed HYDAT
// archive, GeoMet or Water Office by the source preference and the record type, falls back to
// GeoMet when the archive has nothing, tops daily means up with Water Office's provisional days,
// masks the variables not asked for and labels each series with its provenance.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/collect_series.hpp"
#include "commands/contexts.hpp"
#include "core/app_error.hpp"
#include "core/date_period.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"
#include "wateroffice/client.hpp"

namespace veltrane::commands {

// One series per requested station, in request order, or the first error: a request answers
// every station or fails as a whole. Blocks on its network calls; never tests cancellation.
Result<std::vector<StationSeries>> retrieve_series(const SeriesSources& sources,
                                                   const DataRequest& request);

using SeriesSink = SeriesSinkOf<StationSeries>;
// The stored status of the archive a call read its records from; none when it read none (under
// "geoMet", under "auto" without an archive, and for unit values, which are never read from it).
// Under "auto" an archive that had nothing for a station still counts as read.
using SeriesArchive = std::optional<HydatStatus>;
// The same as a job's step, holding no series itself: one "query" event (station i of n) is
// reported before each station, and each series goes to `take`, in request order. The archive is
// opened once for the whole call, so every station reads the same release; the answer is that
// release, taken with its opening.
Result<SeriesArchive> retrieve_series(const SeriesSources& sources, const DataRequest& request,
                                      const JobContext& job, const SeriesSink& take);

using PointCheck = wateroffice::PointCheck;
// The records of one station of the request's record type from the online services: GeoMet for
// every type but unit values, which come from Water Office, whose answers `check` hears as they
// are read. The station number is sent as given; `period` is the request's, as validation parsed
// it.
Result<std::vector<HydroPoint>> fetch_geomet_station_records(const OnlineServices& online,
                                                             const DataRequest& request,
                                                             const DatePeriod& period,
                                                             std::string_view station_number,
                                                             const PointCheck& check = {});

// The body of `query_series`: the series of every station as the reply's JSON text, each
// station's written as it arrives. Past `most_values` values (a point's level and discharge) it
// fails at once, before the next station or the rest of an answer is fetched.
Result<std::string> query_series(const SeriesSources& sources, const DataRequest& request,
                                 std::uint64_t most_values = kMaxReplyValues);

}  // namespace veltrane::commands
