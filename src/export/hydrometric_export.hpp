#pragma once

// The hydrometric series export: one long-format CSV row per value of each point, and a sidecar
// that records the request, each station's outcome and where the data came from.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"
#include "export/export.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

// The sidecar's `source`: Water Office for unit values, else `archive` when the records were
// read from one, else the GeoMet collection of the record type.
json::Value hydrometric_source_descriptor(RecordType record_type,
                                          const std::optional<HydatStatus>& archive,
                                          std::string_view name, const ServiceSettings& services);

}  // namespace veltrane::exports
