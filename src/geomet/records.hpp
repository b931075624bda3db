#pragma once

// The hydrometric records of GeoMet beyond daily means: monthly means, annual peaks and annual
// statistics of one station, every page of each answer read before the features are mapped.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/date_period.hpp"
#include "core/enums.hpp"
#include "core/replies.hpp"
#include "geomet/features.hpp"
#include "geomet/geomet.hpp"
#include "geomet/items.hpp"
#include "geomet/properties.hpp"

namespace veltrane::geomet {

inline constexpr std::string_view kAnnualStatisticsSource = "ECCC GeoMet HYDAT annual statistics";

// The maximum and minimum points of the features of the years first_year to last_year, of a type
// ("flow" or "discharge", "level" or "niveau" in DATA_TYPE_EN) whose variables were requested, in
// feature order, the maximum first.
std::vector<HydroPoint> collect_annual_statistics_observations(
    std::int32_t first_year, std::int32_t last_year, bool discharge_requested, bool level_requested,
    std::vector<Feature<AnnualStatisticsProperties>> features);

}  // namespace veltrane::geomet
