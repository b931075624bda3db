#pragma once

// The climate station catalog in table `climate_stations`, with each station's SWOB link in
// `climate_swob_links`. Like the hydrometric one it is replaced whole and read whole or by id;
// every operation opens its own connection on the cache file it is given.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "core/station_query.hpp"
#include "platform/text/instants.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {

// Replaces every station and every link, in list order, and stamps the catalog with `now`, all in
// one transaction: on any failure (a repeated STN_ID) the previous stations, links and stamp
// stay. Each record's `swob_link`, when present, is stored as its link row. The status counts the
// records given. The caller keeps its list.
Result<CatalogStatus> replace_climate_catalog(const CacheFile& cache,
                                              std::span<const ClimateStationRecord> records,
                                              text::Instant now);

// Hands each station that passes every filter of the query to `visit` as it is read, in STN_ID
// order, at most `limit` (10000 when absent; 0 gives none). `now` dates the active-only cutoff,
// 365 days back.
using ClimateStationVisitor = std::function<void(ClimateStationRecord&&)>;
Status visit_climate_stations_cached(const CacheFile& cache, const ClimateStationQuery& query,
                                     text::Instant now, const ClimateStationVisitor& visit);

// The station count and the stamp; stale when the stamp is missing, unreadable or seven days
// old at `now`.
Result<CatalogStatus> climate_catalog_status_cached(const CacheFile& cache, text::Instant now);

// One station with its link, or none when the catalog has no such id.
Result<std::optional<ClimateStationRecord>> get_climate_station(const CacheFile& cache,
                                                                std::int64_t stn_id);

// The stored record of each id, in the order given; ids not in the catalog are left out.
Result<std::vector<ClimateStationRecord>> get_climate_stations_by_id(
    const CacheFile& cache, std::span<const std::int64_t> stn_ids);

// The station's periods of record, or none when the catalog has no such id.
Result<std::optional<ClimateStationCoverage>> climate_station_coverage_cached(
    const CacheFile& cache, std::int64_t stn_id);

}  // namespace veltrane::storage
