#pragma once

// What every export's "metadata.json" sidecar shares: the six keys each one carries, the
// generated-at text, the omitted-stations warning, and lists as JSON arrays.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/replies.hpp"
#include "core/settings.hpp"
#include "platform/json/value.hpp"
#include "platform/text/instants.hpp"
#include "version.hpp"

namespace veltrane::exports {

inline constexpr std::string_view kApplication = "Veltrane";
inline constexpr std::string_view kAttribution =
    "Data Source: Environment and Climate Change Canada";
inline constexpr std::string_view kLicenceNotice =
    "Contains information licensed under the Open Government Licence \u2013 Canada. GeoMet "
    "services are also subject to the ECCC Data Servers End-use Licence 2.1.";

// RFC 3339 in UTC with the offset "+00:00", a fraction only when the instant has one.
std::string generated_at_text(text::Instant instant);

// `formatVersion`, `generatedAtUtc`, `application`, `applicationVersion`, `attribution` and
// `licenceNotice`; an export appends its own members before building the object.
json::Value::Object shared_sidecar_members(std::string_view generated_at);

// Empty without omitted ids, else one text naming their count and the ids in order.
std::vector<std::string> omitted_stations_warning(std::span<const std::string> omitted);

json::Value json_array_of_strings(std::span<const std::string> texts);
// The text, or null when absent.
json::Value json_optional_text(const std::optional<std::string>& text);

// The HTTPS address of a GeoMet collection: the scheme and host of the GeoMet setting,
// "/collections/" and the collection.
std::string geomet_collection_url(const ServiceSettings& services, std::string_view collection);

// What a series export tells of its stations, in the reply and the sidecar.
struct ExportOutcomes {
  std::vector<std::string> exported_stations;
  std::vector<std::string> omitted_stations;
  // {id, rowCount, source} for each series, then for each requested station that has no series
  // (with source null).
  json::Value::Array station_outcomes;
  std::vector<std::string> warnings;
};

// The reply of an export; the metadata exports tell nothing of their stations.
ExportResult series_export_result(const std::filesystem::path& target,
                                  const std::filesystem::path& sidecar, std::uint64_t row_count,
                                  std::string sha256, ExportOutcomes outcomes);
ExportResult metadata_export_result(const std::filesystem::path& target,
                                    const std::filesystem::path& sidecar, std::uint64_t row_count,
                                    std::string sha256);

}  // namespace veltrane::exports
