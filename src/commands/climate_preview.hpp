#pragma once

// The climate station preview: the recent SWOB real-time observations of one cached climate
// station, asked of GeoMet under each of its SWOB identifiers in turn until one has any. GeoMet
// failures never fail it; they become the reply's warning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/contexts.hpp"
#include "core/replies.hpp"
#include "platform/expected.hpp"

namespace veltrane::commands {

inline constexpr std::string_view kNoSwobIdentifier =
    "This climate station has no Climate, WMO, or Transport Canada identifier that can be linked "
    "to SWOB.";
inline constexpr std::string_view kSwobUnavailable =
    "Recent SWOB observations could not be retrieved; historical climate data remains "
    "available. ";
inline constexpr std::string_view kNoRecentSwob =
    "No recent SWOB observations were found for the station's linked identifiers.";

// The observations of the last `days` (7 when absent, clamped to 1..30). A station missing from
// the cache is answered with its own plain text.
Result<ClimateStationPreview> climate_station_preview(const GeometContext& context,
                                                      std::int64_t stn_id,
                                                      std::optional<std::int64_t> days);

}  // namespace veltrane::commands
