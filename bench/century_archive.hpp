#pragma once

// A HYDAT-shaped archive of daily flows and levels for many stations over a century, shared by
// the series and export benchmarks.

#include <filesystem>
#include <string>

#include "core/requests.hpp"

namespace veltrane::bench {

std::string century_station_number(int index);

// Writes `stations` stations with every day of [first_year, last_year] in both daily tables.
// Values are single-precision readings widened to double, as the archive holds them, so that most
// print with many digits (3.17300009727478), with a symbol now and then.
void write_century_archive(const std::filesystem::path& file, int stations, int first_year,
                           int last_year);

// Daily means of both variables for the first `stations` stations over [first_year, last_year],
// under "auto".
DataRequest century_request(int stations, int first_year, int last_year);

// Indexes the daily tables as HYDAT does, by station, year and month.
void index_century_archive(const std::filesystem::path& file);

}  // namespace veltrane::bench
