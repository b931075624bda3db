#pragma once

// The two station lists as records: the hydrometric one read back from the list's own reply text
// by the records' JSON reader, what the page would make of it; the climate one as its store hands
// it to the list command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/replies.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"

namespace veltrane::test_support {

// The list's error as it is; a reply that is not a list of stations fails the test and reads as
// an empty list.
inline Result<std::vector<StationRecord>> listed_stations(const storage::CacheFile& cache,
                                                          const StationQuery& query) {
  VELTRANE_ASSIGN(const std::string text, storage::list_stations_json(cache, query));
  json::Reader reader(text);
  using Stations = json::codec::List<json::codec::RecordCodec<StationRecord>>;
  auto stations = Stations::from_text(reader);
  if (!stations || !reader.finish()) {
    ADD_FAILURE() << "the station list is not a list of stations: " << text.substr(0, 200);
    return std::vector<StationRecord>();
  }
  return std::move(stations).value();
}

inline Result<std::vector<ClimateStationRecord>> listed_climate_stations(
    const storage::CacheFile& cache, const ClimateStationQuery& query, text::Instant now) {
  std::vector<ClimateStationRecord> stations;
  VELTRANE_TRY(storage::visit_climate_stations_cached(
      cache, query, now, [&](ClimateStationRecord&& r) { stations.push_back(std::move(r)); }));
  return stations;
}

}  // namespace veltrane::test_support
