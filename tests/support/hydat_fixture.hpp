#pragma once

// Builds small HYDAT-shaped SQLite files for tests. The archive's tables are described once, in
// hydat_fixture.cpp; a fixture starts with all of them, empty, and a test adds the rows it needs
// by column name or leaves a table out. To cover another table, add its description there.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane::test_support {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One row, as column name and value; columns not named are NULL.
using HydatRow = std::vector<std::pair<std::string, SqlValue>>;

class HydatFixture {
 public:
  HydatFixture();

  // The names of the described tables, in creation order.
  static std::vector<std::string> table_names();

  // Leaves a table out of the file, as a damaged or partial archive would.
  HydatFixture& without(std::string_view table);
  HydatFixture& row(std::string_view table, HydatRow cells);

  // A STN_DATA_RANGE row: the span of one data type ("Q", "H") of a station.
  HydatFixture& data_range(std::string_view station, std::string_view data_type, SqlValue year_from,
                           SqlValue year_to, SqlValue record_length);

  // A DLY_FLOWS or DLY_LEVELS row of one station's month: each listed day's value and symbol in
  // its FLOW{d} / FLOW_SYMBOL{d} (or LEVEL...) columns; the days not listed are NULL.
  struct DayValue {
    int day;
    SqlValue value;
    SqlValue symbol = nullptr;
  };
  HydatFixture& daily(std::string_view table, std::string_view station, SqlValue year,
                      SqlValue month, const std::vector<DayValue>& days);

  // Writes the file, replacing one that exists, and returns its path. A failure aborts the test
  // program with its message: a fixture that cannot be built is a broken test.
  std::filesystem::path write(const std::filesystem::path& file) const;

 private:
  std::vector<std::string> tables_;
  std::map<std::string, std::vector<HydatRow>, std::less<>> rows_;
};

}  // namespace veltrane::test_support
