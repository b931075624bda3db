#pragma once

// The climate series export: one long-format CSV row per requested variable with a value in each
// observation, and a sidecar that records the request, each station's outcome, the units and
// where the data came from.

#include <filesystem>
#include <memory>

#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"
#include "export/export.hpp"
#include "export/sidecar.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

// The unit of each variable, as the CSV's `unit` column and the sidecar's `units` write it.
std::string_view climate_variable_unit(ClimateVariable variable);

// Every variable of the resolution mapped to its unit, whatever the request asked for.
json::Value climate_variable_units(ClimateResolution resolution);

}  // namespace veltrane::exports
