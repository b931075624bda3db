#pragma once

// What every export's "metadata.json" sidecar shares: the six keys each one carries, the
// generated-at text, the omitted-stations warning, and lists as JSON arrays.

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace veltrane::exports
