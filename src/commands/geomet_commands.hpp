#pragma once

// The GeoMet commands: the recent observations of one hydrometric station, and the refreshes of
// the two station catalogs in the cache. All three run as tasks on the runtime and take no job.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/contexts.hpp"
#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/replies.hpp"

namespace veltrane::commands {

inline constexpr std::string_view kEmptyStationNumber = "station number must not be empty";
inline constexpr std::string_view kNoStationsReturned =
    "GeoMet returned no stations; the cached catalog was kept";

// "hourly" (the default): every real-time observation of the last `days` (default 2, at most
// 30). "daily": the daily means from `days` (default 14, at most 90) before today's date to
// today's, or, when there are none, the daily means of the real-time observations of that many
// days. Counts below 1 count as 1. The station number is sent and echoed as given.
Result<StationPreview> station_preview(const GeometContext& context,
                                       const std::string& station_number,
                                       std::optional<std::int64_t> days,
                                       std::optional<PreviewResolution> resolution);

// Downloads the whole hydrometric catalog and replaces the cached one with it in one
// transaction. An answer without any station keeps the cached catalog and fails.
Result<CatalogStatus> refresh_station_catalog(const GeometContext& context);

// Downloads the whole climate catalog, links it to the SWOB stations, and replaces the cached
// catalog and its links in one transaction. An answer without any station keeps the cached
// catalog and fails; a failed SWOB read only leaves the stations unlinked.
Result<CatalogStatus> refresh_climate_catalog(const GeometContext& context);

}  // namespace veltrane::commands
