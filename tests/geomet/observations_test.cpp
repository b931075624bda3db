/*
 * Turns hand-built or parsed GeoMet features into points and rows and compares the results with
 * expected values. The single-feature functions return an empty optional when a feature gives
 * nothing, and the collecting functions leave such features out, so the output can be shorter than
 * the input. Vectors are moved into the collecting and mapping functions, so anything a test needs
 * from its features must be read before that call. The tests share no state and can run in any
 * order.
 */
#include "geomet/observations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "geomet/collections.hpp"

namespace veltrane::geomet {
namespace {

using Text = std::optional<std::string>;

// A feature with a date and no values still gives a point, so the output size equals the input
// size here. The date gains a midnight UTC time, "2024-03-05" becoming "2024-03-05T00:00:00Z", and
// the symbol " B" keeps its leading space, unlike the climate flags below.
TEST(GeometObservations, DailyMeansGiveAPointPerFeatureAtMidnight) {
  std::vector<Feature<DailyProperties>> features(2);
  features[0].properties = {"2024-03-05", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  features[1].properties = {"2024-03-06", 1.5, 12.25, " B", "E"};
  const auto points = map_daily_mean_features(std::move(features));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0],
            (HydroPoint{"2024-03-05T00:00:00Z", std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, false, "ECCC GeoMet HYDAT daily mean"}));
  EXPECT_EQ(points[1], (HydroPoint{"2024-03-06T00:00:00Z", std::nullopt, 1.5, 12.25, " B", "E",
                                   false, "ECCC GeoMet HYDAT daily mean"}));
}

// Both times pass through unchanged, the local one with its -06:00 offset. The boolean before the
// source is true here and false for the daily and peak points.
TEST(GeometObservations, RealtimePointsKeepTheirTimesAsSent) {
  std::vector<Feature<RealtimeProperties>> features(1);
  features[0].properties = {
      "2024-03-05T14:35:00Z", "2024-03-05T08:35:00-06:00", 0.5, std::nullopt, std::nullopt, "E"};
  const auto points = map_realtime_features(std::move(features));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0],
            (HydroPoint{"2024-03-05T14:35:00Z", "2024-03-05T08:35:00-06:00", 0.5, std::nullopt,
                        std::nullopt, "E", true, "ECCC GeoMet real-time"}));
}

TEST(GeometObservations, MonthlyMeansWithinTheRequestedMonths) {
  struct Case {
    std::string date;
    std::optional<double> level;
    std::optional<double> discharge;
    std::string first;
    std::string last;
    bool kept;
  };
  // Both month bounds are inclusive, as the first row shows with equal bounds. A month with
  // neither level nor discharge gives nothing. The last row's first seven bytes end inside a
  // two-byte character; in byte order they still sort between "2024-01" and "2024-12", so a range
  // comparison alone would let them through.
  const Case cases[] = {
      {"2024-02-01", 1.0, std::nullopt, "2024-02", "2024-02", true},
      {"2024-02-01", 1.0, std::nullopt, "2024-03", "2024-12", false},
      {"2024-12-01", std::nullopt, 3.0, "2024-03", "2024-12", true},
      {"2024-02-01", std::nullopt, std::nullopt, "2024-01", "2024-12", false},
      {"2024-0", 1.0, 1.0, "2024-01", "2024-12", false},
      {"2024-0\u00e9", 1.0, 1.0, "2024-01", "2024-12", false},  // a cut inside é
  };
  for (const Case& c : cases) {
    Feature<MonthlyProperties> feature;
    feature.properties = {c.date, c.level, c.discharge};
    const auto point = monthly_mean_observations(c.first, c.last, feature);
    ASSERT_EQ(point.has_value(), c.kept) << c.date << " in " << c.first << ".." << c.last;
    // A rejected row has already met its expectation, and the checks below dereference the
    // optional.
    if (!point) continue;
    EXPECT_EQ(point->timestamp, c.date.substr(0, 7) + "-01T00:00:00Z");
    EXPECT_EQ(point->level, c.level);
    EXPECT_EQ(point->discharge, c.discharge);
    EXPECT_EQ(point->source, "ECCC GeoMet HYDAT monthly mean");
  }
}

TEST(GeometObservations, AnnualPeaksByVariableAndCode) {
  struct Case {
    Text data_type;
    Text peak_code;
    Text symbol;
    bool discharge_requested;
    bool level_requested;
    std::optional<HydroPoint> expected;
  };
  // The timestamp ends in ":00Z" although the input below is "1975-06-12T14:30", because the
  // mapping completes a time sent without seconds or zone.
  const auto point = [](std::optional<double> level, Text level_symbol,
                        std::optional<double> discharge, Text discharge_symbol) {
    return HydroPoint{
        "1975-06-12T14:30:00Z", std::nullopt,     level, discharge,
        level_symbol,           discharge_symbol, false, "ECCC GeoMet HYDAT annual peaks"};
  };
  // The data type text selects the variable, in English or French, and a text naming both puts the
  // same peak in both places. The two request flags, discharge first, then filter that choice. The
  // symbol starts with MIN or MAX, and a non-blank symbol follows a semicolon: "Maximum" with "B"
  // gives "MAX;B". An absent peak code counts as a maximum, as the "Flow" row shows.
  const Case cases[] = {
      {"Water Level", "Minimum", std::nullopt, true, true, point(12.5, "MIN", {}, {})},
      {"Water Level", "Minimum", std::nullopt, true, false, std::nullopt},
      {"Discharge", "Maximum", "B", true, false, point({}, {}, 12.5, "MAX;B")},
      {"Flow", std::nullopt, " ", true, false, point({}, {}, 12.5, "MAX")},
      {"Discharge and level", "MINIMUM", std::nullopt, true, true, point(12.5, "MIN", 12.5, "MIN")},
      {"Niveau d'eau", "Max", std::nullopt, false, true, point(12.5, "MAX", {}, {})},
      {"Sediment", "Maximum", std::nullopt, true, true, std::nullopt},
      {std::nullopt, "Maximum", std::nullopt, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    Feature<AnnualPeakProperties> feature;
    feature.properties = {"1975-06-12T14:30", c.data_type, c.peak_code, 12.5, c.symbol};
    EXPECT_EQ(annual_peak_observations(c.discharge_requested, c.level_requested, feature),
              c.expected)
        << c.data_type.value_or("(none)");
  }
  // Type and code are both usable here, so the absent peak value alone makes the result empty.
  Feature<AnnualPeakProperties> without_peak;
  without_peak.properties = {"1975-06-12", "Discharge", "Maximum", std::nullopt, std::nullopt};
  EXPECT_EQ(annual_peak_observations(true, true, without_peak), std::nullopt);
}

// The service writes some peaks with a null DATE; they are left out and the rest of the page
// still gives its points.
TEST(GeometObservations, AnnualPeaksWithoutADateAreLeftOut) {
  struct Case {
    // Raw JSON text with its own trailing comma, so that an empty string omits the member
    // altogether.
    std::string date_member;
    bool kept;
  };
  const Case cases[] = {
      {R"("DATE":"1975-06-12T14:30:00Z",)", true},
      {R"("DATE":null,)", false},
      {"", false},
  };
  std::string page = R"({"type":"FeatureCollection","features":[)";
  for (const Case& c : cases) {
    // Compares addresses to find the first row, which works because c is a reference into the
    // array and not a copy.
    if (&c != cases) page += ",";
    page += R"({"type":"Feature","geometry":{"type":"Point","coordinates":[-123.1,49.2]},)"
            R"("properties":{)" +
            c.date_member + R"("DATA_TYPE_EN":"Discharge","PEAK_CODE_EN":"Maximum","PEAK":8.5}})";
  }
  page += "]}";
  auto parsed = parse_annual_peak_collection(page);
  ASSERT_TRUE(parsed) << parsed.error().text();
  // The undated features survive parsing; they are dropped later, by the mapping.
  ASSERT_EQ(parsed->features.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(annual_peak_observations(true, true, parsed->features[i]).has_value(), cases[i].kept)
        << cases[i].date_member;
  }
  const auto points = collect_annual_peak_observations(true, true, std::move(parsed->features));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].timestamp, "1975-06-12T14:30:00Z");
  EXPECT_EQ(points[0].discharge, 8.5);
}

TEST(GeometObservations, ClimateDailyRowsOfTheRequestedStation) {
  std::vector<FlexibleFeature<ClimateDailyProperties>> features(4);
  // The daily date loses its time part, the flag " M " is trimmed to "M", and the blank rain flag
  // becomes absent, which leaves that reading equal to a default one.
  features[0].properties.stn_id = 50000;
  features[0].properties.local_date = "2024-01-05 00:00:00";
  features[0].properties.mean_temperature = -3.5;
  features[0].properties.mean_temperature_flag = " M ";
  features[0].properties.total_rain_flag = " ";
  features[1].properties.stn_id = 51442;  // another station's row
  features[1].properties.local_date = "2024-01-05";
  features[2].properties.local_date = "2024-01-06";  // no STN_ID: kept, all values absent
  features[3].properties.stn_id = 50000;             // no local date: dropped
  const auto rows = collect_climate_daily_observations(50000, std::move(features));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].local_date, "2024-01-05");
  EXPECT_EQ(rows[0][ClimateVariable::mean_temp], (ClimateReading{-3.5, "M"}));
  EXPECT_EQ(rows[0][ClimateVariable::total_rain], (ClimateReading{}));
  EXPECT_EQ(rows[0].source, "ECCC GeoMet climate-daily");
  EXPECT_EQ(rows[1].local_date, "2024-01-06");
  for (const ClimateReading& reading : rows[1].readings)
    EXPECT_EQ(reading, ClimateReading{});
}

TEST(GeometObservations, ClimateHourlyRowsCarryOnlyHourlyValues) {
  FlexibleFeature<ClimateHourlyProperties> feature;
  feature.properties.stn_id = 50000;
  // Unlike a daily row, an hourly row keeps the time, with the space replaced by "T".
  feature.properties.local_date = "2024-01-05 07:00:00";
  feature.properties.temp = -12.0;
  feature.properties.temp_flag = "E ";
  feature.properties.humidex = 21.0;
  const auto row = climate_hourly_observations(50000, feature);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->local_date, "2024-01-05T07:00:00");
  EXPECT_EQ((*row)[ClimateVariable::temp], (ClimateReading{-12.0, "E"}));
  EXPECT_EQ((*row)[ClimateVariable::humidex], (ClimateReading{21.0, std::nullopt}));
  EXPECT_EQ((*row)[ClimateVariable::mean_temp], ClimateReading{});
  EXPECT_EQ(row->source, "ECCC GeoMet climate-hourly");
  // The same feature gave a row for station 50000, so the station number alone decides this
  // result.
  EXPECT_EQ(climate_hourly_observations(1, feature), std::nullopt);
}

TEST(GeometObservations, SwobPointsNeedAnObservationTime) {
  std::vector<FlexibleFeature<SwobProperties>> features(2);
  // The leading space of the time survives, while the blank station name becomes absent and the
  // unit is trimmed.
  features[0].properties.obs_date_tm = " 2025-03-05T10:00:00.000Z";
  features[0].properties.stn_nam_value = "   ";
  features[0].properties.air_temp = -4.25;
  features[0].properties.air_temp_uom = " \u00b0C ";
  features[0].properties.air_temp_qa = 100;
  features[0].properties.snw_dpth = 31.0;
  features[0].properties.snw_dpth_uom = "cm";
  features[1].properties.stn_nam_value = "NO TIME";
  const auto points = swob_points(std::move(features));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], (SwobPoint{" 2025-03-05T10:00:00.000Z", std::nullopt, -4.25, "\u00b0C", 100,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, 31.0,
                                  "cm", "ECCC GeoMet SWOB real-time"}));
}

}  // namespace
}  // namespace veltrane::geomet
