/*
 * Generates a synthetic archive of daily flows and levels, and the request that asks for all of
 * it. Readings follow from a formula on station and date, so equal arguments give equal values.
 * The archive must be written before index_century_archive opens it to add the indexes. Writer and
 * request take their station numbers from the same function, so they match.
 */
#include "century_archive.hpp"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "platform/text/dates.hpp"
#include "support/hydat_fixture.hpp"

namespace veltrane::bench {
namespace {

using test_support::HydatFixture;

std::vector<HydatFixture::DayValue> month_values(int station, int year, int month, int first_year,
                                                 double scale) {
  std::vector<HydatFixture::DayValue> days;
  const unsigned count = text::days_in_month(year, static_cast<unsigned>(month));
  for (unsigned day = 1; day <= count; ++day) {
    const float reading = static_cast<float>(scale * (1.0 + station) + 0.137 * day + 0.01 * month +
                                             0.001 * (year - first_year));
    test_support::SqlValue symbol = nullptr;
    // Day 10 and day 30 get "E", day 20 gets "B", the others null.
    if (day % 10 == 0) symbol = std::string(day % 20 == 0 ? "B" : "E");
    days.push_back({static_cast<int>(day), static_cast<double>(reading), symbol});
  }
  return days;
}

}  // namespace

// Index 0 gives 01AB001 and index 11 gives 01AB012: the prefix repeats after 11, but the last
// digits keep numbers distinct.
std::string century_station_number(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "%02dAB%03d", 1 + index % 11, index + 1);
  return text;
}

void write_century_archive(const std::filesystem::path& file, int stations, int first_year,
                           int last_year) {
  HydatFixture fixture;
  for (int s = 0; s < stations; ++s) {
    const std::string number = century_station_number(s);
    for (int year = first_year; year <= last_year; ++year) {
      for (int month = 1; month <= 12; ++month) {
        fixture.daily("DLY_FLOWS", number, std::int64_t{year}, std::int64_t{month},
                      month_values(s, year, month, first_year, 3.0));
        fixture.daily("DLY_LEVELS", number, std::int64_t{year}, std::int64_t{month},
                      month_values(s, year, month, first_year, 0.5));
      }
    }
  }
  fixture.write(file);
}

DataRequest century_request(int stations, int first_year, int last_year) {
  DataRequest request;
  for (int s = 0; s < stations; ++s)
    request.station_numbers.push_back(century_station_number(s));
  request.start_date = std::to_string(first_year) + "-01-01";
  request.end_date = std::to_string(last_year) + "-12-31";
  request.variables = {HydrometricVariable::discharge, HydrometricVariable::level};
  request.source = SourcePreference::automatic;
  request.record_type = RecordType::daily_means;
  return request;
}

void index_century_archive(const std::filesystem::path& file) {
  auto db = sqlite::Connection::open(file);
  if (!db) throw std::runtime_error(db.error().message);
  // A second call on the same file throws, since the indexes then exist already.
  if (auto indexed =
          db->exec("CREATE INDEX FLOWS_KEY ON DLY_FLOWS (STATION_NUMBER, YEAR, MONTH);"
                   "CREATE INDEX LEVELS_KEY ON DLY_LEVELS (STATION_NUMBER, YEAR, MONTH);");
      !indexed) {
    throw std::runtime_error(indexed.error().message);
  }
}

}  // namespace veltrane::bench
