#pragma once

// The hydrometric station catalog in table `stations`. It is never edited row by row: a refresh
// replaces it whole, and the lists read it whole or by number. Every operation opens its own
// connection on the cache file it is given.

#include <span>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "core/station_query.hpp"
#include "platform/text/instants.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {

// Replaces every row with `records`, in list order, and stamps the catalog with `now`, all in one
// transaction: on any failure (a repeated station number, a NaN coordinate) the previous rows and
// stamp stay. The status counts the records given. The caller keeps its list.
Result<CatalogStatus> replace_station_catalog(const CacheFile& cache,
                                              std::span<const StationRecord> records,
                                              text::Instant now);

// The stations that pass every filter of the query, in station-number order, at most `limit`
// (10000 when absent; 0 gives an empty list), as the compact JSON text that reply_text gives for
// their records. The text is written from the rows as they are read, with no record in between.
Result<std::string> list_stations_json(const CacheFile& cache, const StationQuery& query);

// The station count and the stamp; stale when the stamp is missing, unreadable or seven days
// old at `now`.
Result<CatalogStatus> station_catalog_status(const CacheFile& cache, text::Instant now);

// The stored record of each number, in the order given; numbers not in the catalog are left out
// and a number given twice yields its record twice.
Result<std::vector<StationRecord>> get_stations_by_number(const CacheFile& cache,
                                                          std::span<const std::string> numbers);

}  // namespace veltrane::storage
