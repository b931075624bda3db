#pragma once

// The series queries of the installed HYDAT archive: daily values, monthly means built from them,
// annual instantaneous peaks and annual statistics of one station. A query given a path opens its
// own read-only connection; one given an opened archive reads through that one. Each fails as a
// whole: a value of the wrong storage class fails the query, except in the daily value columns,
// which are read leniently.
//
// The station number is bound trimmed of white space. The period's dates are both included; the
// variables may be empty or repeat one.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/date_period.hpp"
#include "core/enums.hpp"
#include "core/replies.hpp"
#include "hydat/hydat.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace veltrane::hydat {

// One point per day with a value of a requested variable, in date order, dated "T00:00:00Z" and
// labelled "WSC HYDAT". Both variables of a day share one point.
Result<std::vector<HydroPoint>> hydat_daily_values(const std::filesystem::path& archive,
                                                   std::string_view station_number,
                                                   const DatePeriod& period, Variables variables);

// The daily values of the whole calendar months the span touches, averaged per month over their
// finite values; one point per month with any, dated on its first day.
Result<std::vector<HydroPoint>> hydat_monthly_means(const std::filesystem::path& archive,
                                                    std::string_view station_number,
                                                    const DatePeriod& period, Variables variables);

// The peaks of every year the span touches, in the table's order, dated at their hour and minute
// in UTC (with the local time kept beside it when the row's zone is known), each with the tag
// "MAX" or "MIN" and its symbol. Needs ANNUAL_INSTANT_PEAKS.
Result<std::vector<HydroPoint>> hydat_annual_peaks(const std::filesystem::path& archive,
                                                   std::string_view station_number,
                                                   const DatePeriod& period, Variables variables);

// The mean (dated 1 July), maximum and minimum of every year the span touches, in that order per
// row. Needs ANNUAL_STATISTICS.
Result<std::vector<HydroPoint>> hydat_annual_statistics(const std::filesystem::path& archive,
                                                        std::string_view station_number,
                                                        const DatePeriod& period,
                                                        Variables variables);

}  // namespace veltrane::hydat
