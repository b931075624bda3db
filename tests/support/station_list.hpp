#pragma once

// The hydrometric station list as records, read back from the list's own reply text by the
// records' JSON reader: what the page would make of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/replies.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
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

}  // namespace veltrane::test_support
