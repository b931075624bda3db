#pragma once

// The station metadata exports: the cached catalog records of the chosen stations, one per row
// of a CSV, with a sidecar naming the stations written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "export/export.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

inline constexpr std::string_view kHydrometricMetadataKind = "hydrometric-station-metadata";
inline constexpr std::string_view kClimateMetadataKind = "climate-station-metadata";

// The sidecar of a metadata export: the shared keys, then `exportKind`, `format`, `stations`,
// `rowCount`, `fileSha256` and `crs` (null without one).
json::Value station_metadata_sidecar(std::string_view export_kind, std::string_view format,
                                     std::string_view generated_at, json::Value::Array stations,
                                     std::uint64_t row_count, std::string_view sha256,
                                     const std::optional<std::string>& crs);

// The sidecar with `stationsSkippedNoCoordinates` added, for a climate shapefile export that
// left stations out; it is written once, whole, with the key.
json::Value with_stations_skipped(const json::Value& sidecar, std::uint64_t skipped);

// {stnId, climateIdentifier} for each record, in order.
json::Value::Array climate_station_sidecar_entries(std::span<const ClimateStationRecord> records);

}  // namespace veltrane::exports
