#pragma once

// The hydrometric station list as records, as the store hands them to the list command.

#include <vector>

#include "core/replies.hpp"
#include "storage/station_catalog.hpp"

namespace veltrane::test_support {

inline Result<std::vector<StationRecord>> listed_stations(const storage::CacheFile& cache,
                                                          const StationQuery& query) {
  std::vector<StationRecord> stations;
  VELTRANE_TRY(storage::visit_stations(cache, query,
                                       [&](const StationRecord& r) { stations.push_back(r); }));
  return stations;
}

}  // namespace veltrane::test_support
