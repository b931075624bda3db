#pragma once

// The hydrometric series export: one long-format CSV row per value of each point, and a sidecar
// that records the request, each station's outcome and where the data came from.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"
#include "export/export_series.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

// Counts each series' rows as the writer writes them; a station with none is omitted. Requested
// numbers are compared trimmed, as the series carry them.
ExportOutcomes hydrometric_station_outcomes(const DataRequest& request,
                                            std::span<const ExportSeries> series);

// The label of the series of the first exported station that has one in the list.
std::optional<std::string> first_exported_series_source(std::span<const std::string> exported,
                                                        std::span<const ExportSeries> series);

// The sidecar's `source`: Water Office for unit values, else the archive when it was used, else
// the GeoMet collection of the record type.
json::Value hydrometric_source_descriptor(RecordType record_type, bool hydat_used,
                                          const HydatStatus& hydat, std::string_view name,
                                          const ServiceSettings& services);

// Writes the CSV through its staged twin and then the sidecar, with the paths reserved in
// `targets`. `hydat` is the stored status, which decides under "auto" whether the archive counts
// as used. The job is tested for cancellation before each point and gives the generated-at time.
Result<ExportResult> write_hydrometric_data_export(
    const std::filesystem::path& chosen, const DataRequest& request,
    std::span<const ExportSeries> series, const HydatStatus& hydat, const ServiceSettings& services,
    const ExportTargets& targets, const JobContext& job);

}  // namespace veltrane::exports
