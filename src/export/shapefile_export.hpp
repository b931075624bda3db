#pragma once

// The zipped point shapefile form of the station metadata exports: the parts are written into a
// staging folder beside the target, packed into the archive's staged twin, and moved into place
// with the sidecar.

#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "export/staged_files.hpp"

namespace veltrane::exports {

inline constexpr std::string_view kStationsBaseName = "veltrane_stations";
inline constexpr std::string_view kClimateStationsBaseName = "veltrane_climate_stations";
inline constexpr std::string_view kWgs84Prj =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// A dBase field name, at most 11 bytes.
Result<std::string> dbf_field_name(std::string_view text);

// The archive of the four parts of `base` in the staging folder, in the order .shp, .shx, .dbf,
// .prj; a missing part is an error, never a smaller archive. It is built in memory, so that no
// file but the export's own staged twin ever holds it.
Result<std::string> zip_shapefile_parts(const OpenFolder& staging, std::string_view base,
                                        std::time_t modified);

// Every record as a point with its attributes.
Result<ExportResult> write_station_shapefile(const std::filesystem::path& chosen,
                                             std::span<const StationRecord> records,
                                             const ExportTargets& targets, const JobContext& job);

// The records with both coordinates as points; the sidecar names every record and counts the
// ones left out.
Result<ExportResult> write_climate_station_shapefile(const std::filesystem::path& chosen,
                                                     std::span<const ClimateStationRecord> records,
                                                     const ExportTargets& targets,
                                                     const JobContext& job);

}  // namespace veltrane::exports
