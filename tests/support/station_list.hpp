#pragma once

// The two station lists as records, as the stores hand them to the list commands.

#include <vector>

#include "core/replies.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"

namespace veltrane::test_support {

inline Result<std::vector<StationRecord>> listed_stations(const storage::CacheFile& cache,
                                                          const StationQuery& query) {
  std::vector<StationRecord> stations;
  VELTRANE_TRY(storage::visit_stations(cache, query,
                                       [&](const StationRecord& r) { stations.push_back(r); }));
  return stations;
}

inline Result<std::vector<ClimateStationRecord>> listed_climate_stations(
    const storage::CacheFile& cache, const ClimateStationQuery& query, text::Instant now) {
  std::vector<ClimateStationRecord> stations;
  VELTRANE_TRY(storage::visit_climate_stations_cached(
      cache, query, now, [&](const ClimateStationRecord& r) { stations.push_back(r); }));
  return stations;
}

}  // namespace veltrane::test_support
