/*
 * Holds the rules a series request must meet and the bounds and labels derived from it. The
 * validators turn the date texts into a period, which the feature limits then use to cap how many
 * items a station's walk may hold. The labelling reads the points' own sources to tell provisional
 * days from the rest.
 */
#include "commands/series_checks.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace veltrane {
namespace {

// Serves both as a label and as the text a point's source must equal to count as provisional, so
// it has to match what the Water Office points carry exactly.
constexpr std::string_view kWaterOfficeDailyMean = "ECCC Water Office provisional daily mean";

Unexpected<AppError> invalid(std::string text) {
  return unexpected(AppError::invalid_input(std::move(text)));
}

// The provenance labels of a record type's series, from the archive and from GeoMet.
struct SourceLabels {
  std::string_view archive;
  std::string_view geomet;
};

SourceLabels source_labels(RecordType record_type) {
  switch (record_type) {
    case RecordType::monthly_means:
      return {"WSC HYDAT monthly mean", "ECCC GeoMet HYDAT monthly mean"};
    case RecordType::annual_peaks:
      return {"WSC HYDAT annual peaks", "ECCC GeoMet HYDAT annual peaks"};
    case RecordType::annual_statistics:
      return {"WSC HYDAT annual statistics", "ECCC GeoMet HYDAT annual statistics"};
    // Covers daily means; series_source_label answers unit values before it looks here.
    default:
      return {"WSC HYDAT", "ECCC GeoMet"};
  }
}

}  // namespace

Result<DatePeriod> validate_data_request(const DataRequest& request) {
  if (request.station_numbers.empty()) return invalid("select at least one station");
  if (request.variables.empty()) return invalid("select at least one variable");
  return parse_date_period(request.start_date, request.end_date);
}

Result<DatePeriod> validate_climate_request(const ClimateDataRequest& request) {
  if (request.stn_ids.empty()) return invalid("select at least one climate station");
  // The smallest accepted id is 1; a single zero or negative id refuses the whole request.
  if (std::ranges::any_of(request.stn_ids, [](std::int64_t id) { return id < 1; })) {
    return invalid("climate STN_ID values must be positive integers");
  }
  if (request.variables.empty()) return invalid("select at least one climate variable");
  return parse_date_period(request.start_date, request.end_date);
}

namespace {

// Both ends count, so a period of one day gives 1. The end must not lie before the start, or the
// cast to an unsigned type would give a huge number.
std::size_t days_of(const DatePeriod& period) {
  return static_cast<std::size_t>(text::days_from_civil(period.end) -
                                  text::days_from_civil(period.start) + 1);
}

}  // namespace

std::size_t most_series_features(RecordType record_type, const DatePeriod& period) {
  // One year more than the calendar years touched: 2020 to 2022 gives 4, and so a limit of 48
  // items for the monthly and annual types.
  const std::size_t years = static_cast<std::size_t>(period.end.year - period.start.year) + 2;
  if (record_type == RecordType::monthly_means || record_type == RecordType::annual_peaks ||
      record_type == RecordType::annual_statistics) {
    return years * 12;
  }
  // A month of slack over one item a day: a 31-day period allows 62.
  return days_of(period) + 31;
}

std::size_t most_climate_features(ClimateResolution resolution, const DatePeriod& period) {
  // Two extra days at 25 items each: a single day allows 75.
  if (resolution == ClimateResolution::hourly) return (days_of(period) + 2) * 25;
  return days_of(period) + 31;
}

Status check_unit_values_source(const DataRequest& request) {
  if (request.record_type == RecordType::unit_values && request.source == SourcePreference::hydat) {
    return invalid(
        "Unit values come from Water Office, not the HYDAT archive. Choose Auto or GeoMet.");
  }
  return {};
}

void mask_unrequested_climate_values(std::span<ClimatePoint> points,
                                     std::span<const ClimateVariable> requested, bool hourly) {
  std::array<bool, kClimateVariableCount> keep{};
  for (ClimateVariable variable : requested)
    keep[static_cast<std::size_t>(variable)] = true;
  // Walks the table of all variables rather than the requested list, because the ones to clear are
  // those the request does not name.
  for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants) {
    if (is_hourly_climate_variable(variable) != hourly) continue;
    if (keep[static_cast<std::size_t>(variable)]) continue;
    for (ClimatePoint& point : points)
      point[variable] = ClimateReading{};
  }
}

// Tests run from the most specific case down, and the first match wins. Daily means look at the
// points first, because a top-up can change where they came from.
std::string_view series_source_label(bool hydat_used, RecordType record_type, bool fell_back,
                                     std::span<const HydroPoint> points) {
  if (record_type == RecordType::daily_means) {
    const auto provisional = std::ranges::count_if(
        points, [](const HydroPoint& p) { return p.source == kWaterOfficeDailyMean; });
    // The count must be above zero, or an empty series would match here and be labelled as
    // provisional. The count is signed, hence the cast.
    if (provisional > 0 && static_cast<std::size_t>(provisional) == points.size()) {
      return kWaterOfficeDailyMean;
    }
    if (provisional > 0) {
      // With 100 daily points of which 3 are provisional, the label names HYDAT plus Water Office
      // if the archive supplied the other 97, and GeoMet plus Water Office after a fallback or
      // without an archive.
      return fell_back || !hydat_used ? "ECCC GeoMet + ECCC Water Office provisional daily mean"
                                      : "WSC HYDAT + ECCC Water Office provisional daily mean";
    }
  }
  if (record_type == RecordType::unit_values) return "ECCC Water Office provisional unit value";
  // Must come before the last line, since hydat_used is still true after a fallback and would
  // select the archive's label.
  if (fell_back) return "ECCC GeoMet (HYDAT had no matching records)";
  const SourceLabels labels = source_labels(record_type);
  return hydat_used ? labels.archive : labels.geomet;
}

}  // namespace veltrane
