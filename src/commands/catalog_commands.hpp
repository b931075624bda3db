#pragma once

// The bodies of the catalog commands: the two station lists, their catalog status and the
// climate station coverage, each a read of the cache.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/contexts.hpp"
#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "core/station_query.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::commands {

// The two lists answer with their reply's JSON text, written while the cache is read: a full
// catalog is never held as records and text at once.
Result<std::string> list_stations(const storage::CacheFile& cache, const StationQuery& query);
Result<CatalogStatus> catalog_status(const CacheContext& context,
                                     const std::optional<std::string>& startup_notice);

Result<std::string> list_climate_stations(const CacheContext& context,
                                          const ClimateStationQuery& query);
Result<CatalogStatus> climate_catalog_status(const CacheContext& context,
                                             const std::optional<std::string>& startup_notice);

// A station missing from the cache is answered with its own plain text, which carries no error
// prefix.
Result<ClimateStationCoverage> climate_station_coverage(const storage::CacheFile& cache,
                                                        std::int64_t stn_id);

// "climate station STN_ID 42 is not in the local catalog", as a plain text.
AppError missing_climate_station(std::int64_t stn_id);

}  // namespace veltrane::commands
