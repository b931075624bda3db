#pragma once

// The checks every series request passes before any data is fetched, the masking of climate values
// the user did not ask for, and the provenance label of a hydrometric series. The check failures
// are `InvalidInput`, so the page shows them behind "invalid input: ".

#include <span>
#include <string_view>

#include "core/app_error.hpp"
#include "core/date_period.hpp"
#include "core/enums.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"

namespace veltrane {

// Reports only the first failing check: stations, variables, start date, end date, their order.
// A valid request yields its parsed period, which the roads take instead of the date texts.
Result<DatePeriod> validate_data_request(const DataRequest& request);

// Reports only the first failing check: stations, their ids, variables, start date, end date,
// their order. The resolution is not compared with the variables.
Result<DatePeriod> validate_climate_request(const ClimateDataRequest& request);

// The most GeoMet items one station's series of the period can truly take: one a day, a month or
// (for the annual tables, a dozen) a year, or 25 a day for hourly climate, with room to spare
// at the ends. Nothing real holds more, so a walk past it is stopped rather than held.
std::size_t most_series_features(RecordType record_type, const DatePeriod& period);
std::size_t most_climate_features(ClimateResolution resolution, const DatePeriod& period);

// Unit values are real-time data, which the archive does not hold.
Status check_unit_values_source(const DataRequest& request);

// Clears the value and flag of every variable of the series' resolution that `requested` does not
// name; the other resolution's values are left alone.
void mask_unrequested_climate_values(std::span<ClimatePoint> points,
                                     std::span<const ClimateVariable> requested, bool hourly);

// `hydat_used`: the series was answered from the installed archive; `fell_back`: the archive had no
// rows under "auto" and GeoMet was asked instead. Only the points' `source` is read.
std::string_view series_source_label(bool hydat_used, RecordType record_type, bool fell_back,
                                     std::span<const HydroPoint> points);

}  // namespace veltrane
