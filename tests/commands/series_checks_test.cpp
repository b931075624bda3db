/*
 * Runs the request checks, the climate masking and the series label as plain calls on values built
 * in memory, with no archive, server or cache behind them. Small builders make the inputs, a loop
 * over a table calls the function under test, and the result is compared with a literal. The
 * checks go through one helper that turns a result into "ok" or its error text, so a table row
 * needs a single string. Rows that break several rules at once fix which rule is reported, so
 * reordering the checks changes the expected texts.
 */
#include "commands/series_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// A check's outcome, whether it yields a value (a parsed period) or only a status.
template <class Checked>
std::string outcome_of(const Checked& checked) {
  // The value of a passed check is dropped, so these tests see that a period was accepted, not
  // which dates were parsed from it.
  if (checked) return "ok";
  const AppError& error = checked.error();
  // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. A wrong
  // kind of error is recorded and the text is still compared.
  EXPECT_TRUE(error.is<AppError::InvalidInput>());
  return error.message();
}

// Sets neither the record type nor the source, so rows built with it can differ only in stations,
// variables and dates.
DataRequest data_request(std::vector<std::string> stations,
                         std::vector<HydrometricVariable> variables, std::string start,
                         std::string end) {
  DataRequest r;
  r.station_numbers = std::move(stations);
  r.variables = std::move(variables);
  r.start_date = std::move(start);
  r.end_date = std::move(end);
  return r;
}

// The order is stations, variables, start date, end date, then the two dates against each other.
// "2024/03/01" with "2024-03" reports the bad characters of the start, not the short end, and
// "2024-02-30" with an earlier end reports the impossible day, so both dates must parse before
// they are compared.
TEST(ValidateDataRequest, ReportsTheFirstFailingCheckInOrder) {
  const auto discharge = std::vector{HydrometricVariable::discharge};
  struct Case {
    DataRequest request;
    std::string outcome;
  };
  // The period includes both its ends: 2024-03-01 to 2024-03-01 passes and 2024-03-02 to
  // 2024-03-01 does not. As text "2024-3-9" would sort after "2024-03-10", since '3' is greater
  // than '0', which is what the last row relies on.
  const Case cases[] = {
      {data_request({"05BB001"}, discharge, "2024-03-01", "2024-03-31"), "ok"},
      {data_request({"05BB001"}, discharge, "2024-03-01", "2024-03-01"), "ok"},
      // Station numbers themselves are not tested.
      {data_request({" ", "05BB001", " "}, discharge, "2024-03-01", "2024-03-01"), "ok"},
      {data_request({}, {}, "bad", "bad"), "invalid input: select at least one station"},
      {data_request({"05BB001"}, {}, "2024/03/01", "bad"),
       "invalid input: select at least one variable"},
      {data_request({"05BB001"}, discharge, "2024/03/01", "2024-03"),
       "invalid input: input contains invalid characters"},
      {data_request({"05BB001"}, discharge, "2024-03-01", "2024-03"),
       "invalid input: premature end of input"},
      {data_request({"05BB001"}, discharge, "2024-03-01", "2024-03-31T00:00"),
       "invalid input: trailing input"},
      {data_request({"05BB001"}, discharge, "2024-02-30", "2024-01-01"),
       "invalid input: input is out of range"},
      {data_request({"05BB001"}, discharge, "2024-03-02", "2024-03-01"),
       "invalid input: start date must not be after end date"},
      // Dates compare as dates, not as texts.
      {data_request({"05BB001"}, discharge, "2024-3-9", "2024-03-10"), "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_of(validate_data_request(c.request)), c.outcome)
        << c.request.start_date << " " << c.request.end_date;
  }
}

// Leaves the resolution at its default; a test that needs another one sets it on the returned
// request.
ClimateDataRequest climate_request(std::vector<std::int64_t> ids,
                                   std::vector<ClimateVariable> variables, std::string start,
                                   std::string end) {
  ClimateDataRequest r;
  r.stn_ids = std::move(ids);
  r.variables = std::move(variables);
  r.start_date = std::move(start);
  r.end_date = std::move(end);
  return r;
}

// The ids are checked before the variables and the dates: {5051, 0} with no variables and
// unreadable dates reports the ids. One bad id is enough to refuse a list that also has a good
// one, and zero is refused like a negative number.
TEST(ValidateClimateRequest, ReportsTheFirstFailingCheckInOrder) {
  const auto daily = std::vector{ClimateVariable::mean_temp};
  struct Case {
    ClimateDataRequest request;
    std::string outcome;
  };
  const Case cases[] = {
      {climate_request({5051}, daily, "2024-01-01", "2024-01-31"), "ok"},
      {climate_request({}, {}, "x", "y"), "invalid input: select at least one climate station"},
      {climate_request({5051, 0}, {}, "x", "y"),
       "invalid input: climate STN_ID values must be positive integers"},
      {climate_request({-5}, daily, "2024-01-01", "2024-01-31"),
       "invalid input: climate STN_ID values must be positive integers"},
      {climate_request({5051}, {}, "x", "y"),
       "invalid input: select at least one climate variable"},
      {climate_request({5051}, daily, "2024-01-01x", "y"), "invalid input: trailing input"},
      {climate_request({5051}, daily, "2024-01-01", "2024-01-"),
       "invalid input: premature end of input"},
      {climate_request({5051}, daily, "2024-01-31", "2024-01-01"),
       "invalid input: start date must not be after end date"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome_of(validate_climate_request(c.request)), c.outcome) << c.outcome;

  // Daily variables at hourly resolution pass: the resolution is not compared with them.
  auto mixed = climate_request({5051}, daily, "2024-01-01", "2024-01-01");
  mixed.resolution = ClimateResolution::hourly;
  EXPECT_EQ(outcome_of(validate_climate_request(mixed)), "ok");
}

// Pairs each listed record type with each listed source, so a value added to either list is tried
// without touching this test. The requests have no stations, variables or dates, so the check must
// decide from these two fields alone.
TEST(CheckUnitValuesSource, RefusesOnlyUnitValuesFromTheArchive) {
  const std::string refusal =
      "Unit values come from Water Office, not the HYDAT archive. Choose Auto or GeoMet.";
  // Pins the length of the literal itself, so a slip in this copy of the wording is seen apart
  // from what the function returns.
  EXPECT_EQ(refusal.size(), 81u);
  for (const auto& [text, record_type] : json::EnumTraits<RecordType>::variants) {
    for (const auto& [source_text, source] : json::EnumTraits<SourcePreference>::variants) {
      DataRequest request;
      request.record_type = record_type;
      request.source = source;
      const bool refused =
          record_type == RecordType::unit_values && source == SourcePreference::hydat;
      EXPECT_EQ(outcome_of(check_unit_values_source(request)),
                refused ? "invalid input: " + refusal : "ok")
          << text << " " << source_text;
    }
  }
}

// Each reading gets its own number and flag, counting from 0 and "0", so a reading that ended up
// under another variable is noticed as well as a cleared one.
ClimatePoint full_point() {
  ClimatePoint point{std::string("2024-01-15"), {}, std::string("s")};
  for (std::size_t i = 0; i < kClimateVariableCount; ++i)
    point.readings[i] = {static_cast<double>(i), std::to_string(i)};
  return point;
}

// The variables whose value survived masking.
std::vector<ClimateVariable> kept(const ClimatePoint& point) {
  std::vector<ClimateVariable> out;
  for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants) {
    const ClimateReading& r = point[variable];
    // Either half is enough to count as kept, and the whole reading must then match the original.
    // Clearing the value but leaving the flag, or the reverse, therefore fails.
    if (r.value || r.flag) {
      EXPECT_EQ(r, full_point()[variable]) << text;
      out.push_back(variable);
    }
  }
  return out;
}

// Splits the variants by resolution and keeps their listed order, which the vector comparisons
// below depend on.
std::vector<ClimateVariable> all_of(bool hourly) {
  std::vector<ClimateVariable> out;
  for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants)
    if (is_hourly_climate_variable(variable) == hourly) out.push_back(variable);
  return out;
}

// Masking for an hourly series clears hourly readings that were not requested and leaves the daily
// ones alone, and the other way round for a daily series. Asking an hourly series for nothing thus
// leaves exactly the daily readings.
TEST(MaskUnrequestedClimateValues, ClearsOnlyTheSeriesResolution) {
  using V = ClimateVariable;
  // The comparison is by position and follows the variants list. Appending temp after the daily
  // variables, and below the hourly ones after mean_temp, matches only while the list has them in
  // that order.
  std::vector<ClimateVariable> hourly_and_temp = all_of(false);
  hourly_and_temp.push_back(V::temp);
  std::vector<ClimateVariable> daily_and_mean = {V::mean_temp};
  for (V v : all_of(true))
    daily_and_mean.push_back(v);
  struct Case {
    std::vector<ClimateVariable> requested;
    bool hourly;
    std::vector<ClimateVariable> kept;
  };
  const Case cases[] = {
      {{V::temp}, true, hourly_and_temp},
      {{V::mean_temp, V::mean_temp}, false, daily_and_mean},
      // A variable of the other resolution keeps nothing of this one.
      {{V::temp}, false, all_of(true)},
      {{}, true, all_of(false)},
  };
  for (const auto& c : cases) {
    // Masking edits the points in place, so each row needs fresh ones; the second point shows that
    // the work does not stop at the first.
    std::vector<ClimatePoint> points = {full_point(), full_point()};
    mask_unrequested_climate_values(points, c.requested, c.hourly);
    for (const ClimatePoint& point : points) {
      EXPECT_EQ(kept(point), c.kept);
      EXPECT_EQ(point.local_date, "2024-01-15");
    }
  }
  std::vector<ClimatePoint> none;
  mask_unrequested_climate_values(none, std::vector{V::temp}, true);
  EXPECT_TRUE(none.empty());
}

// What a series' points look like to the label rule: whether there are points, and how many of
// them carry the exact provisional daily source.
enum class Points { none, other, some_provisional, all_provisional, near_miss };

std::vector<HydroPoint> points_of(Points kind) {
  auto point = [](std::string source) {
    HydroPoint p;
    p.timestamp = "2024-03-01T00:00:00Z";
    p.source = std::move(source);
    return p;
  };
  const std::string daily = "ECCC Water Office provisional daily mean";
  switch (kind) {
    case Points::none:
      return {};
    case Points::other:
      return {point("WSC HYDAT"), point("ECCC GeoMet")};
    case Points::some_provisional:
      return {point("WSC HYDAT"), point(daily)};
    case Points::all_provisional:
      return {point(daily), point(daily)};
    // One trailing space, or lower case, must already count as a different source: the expected
    // label for this kind is plain "WSC HYDAT".
    case Points::near_miss:
      return {point(daily + " "), point("eccc water office provisional daily mean")};
  }
  return {};
}

// Unit values get their label whatever the points or the fallback say. The provisional rules apply
// to daily means only, and an empty list does not count as all provisional. With some provisional
// points, HYDAT is named first only if it was used and did not fall back; otherwise GeoMet is. The
// plain fallback label comes after these rules, and the archive or GeoMet labels by record type
// come last.
TEST(SeriesSourceLabel, FirstMatchingRuleGivesTheLabel) {
  using R = RecordType;
  struct Case {
    bool hydat_used;
    RecordType record_type;
    bool fell_back;
    Points points;
    const char* label;
  };
  const Case cases[] = {
      {true, R::daily_means, false, Points::all_provisional,
       "ECCC Water Office provisional daily mean"},
      {false, R::daily_means, false, Points::all_provisional,
       "ECCC Water Office provisional daily mean"},
      {true, R::daily_means, true, Points::all_provisional,
       "ECCC Water Office provisional daily mean"},
      {false, R::daily_means, false, Points::some_provisional,
       "ECCC GeoMet + ECCC Water Office provisional daily mean"},
      {true, R::daily_means, true, Points::some_provisional,
       "ECCC GeoMet + ECCC Water Office provisional daily mean"},
      {true, R::daily_means, false, Points::some_provisional,
       "WSC HYDAT + ECCC Water Office provisional daily mean"},
      {true, R::unit_values, false, Points::all_provisional,
       "ECCC Water Office provisional unit value"},
      {false, R::unit_values, true, Points::none, "ECCC Water Office provisional unit value"},
      {true, R::daily_means, true, Points::none, "ECCC GeoMet (HYDAT had no matching records)"},
      {true, R::monthly_means, true, Points::other, "ECCC GeoMet (HYDAT had no matching records)"},
      {true, R::daily_means, false, Points::none, "WSC HYDAT"},
      {true, R::daily_means, false, Points::near_miss, "WSC HYDAT"},
      {true, R::monthly_means, false, Points::all_provisional, "WSC HYDAT monthly mean"},
      {true, R::annual_peaks, false, Points::other, "WSC HYDAT annual peaks"},
      {true, R::annual_statistics, false, Points::none, "WSC HYDAT annual statistics"},
      {false, R::daily_means, false, Points::other, "ECCC GeoMet"},
      {false, R::daily_means, false, Points::none, "ECCC GeoMet"},
      {false, R::monthly_means, false, Points::some_provisional, "ECCC GeoMet HYDAT monthly mean"},
      {false, R::annual_peaks, false, Points::none, "ECCC GeoMet HYDAT annual peaks"},
      {false, R::annual_statistics, false, Points::other, "ECCC GeoMet HYDAT annual statistics"},
  };
  for (const auto& c : cases) {
    const auto points = points_of(c.points);
    // The enum has no stream operator, so a failing row prints its points kind as a number: 0 is
    // none and 4 is near_miss.
    EXPECT_EQ(series_source_label(c.hydat_used, c.record_type, c.fell_back, points), c.label)
        << c.hydat_used << " " << record_type_text(c.record_type) << " " << c.fell_back << " "
        << static_cast<int>(c.points);
  }
}

}  // namespace
}  // namespace veltrane
