#pragma once

// The two station catalogs as GeoMet serves them: every page of hydrometric-stations as
// `StationRecord` values, and every page of climate-stations as `ClimateStationRecord` values
// linked to the SWOB stations of swob-stations. Nothing here writes; the cache is the caller's.

#include <string>
#include <unordered_set>
#include <vector>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "geomet/features.hpp"
#include "geomet/geomet.hpp"
#include "geomet/items.hpp"
#include "geomet/properties.hpp"
#include "geomet/swob_stations.hpp"

namespace veltrane::geomet {

// One record per feature, in order, every text as decoded, placed at its point.
std::vector<StationRecord> station_records_from_features(
    std::vector<Feature<StationProperties>> features);

// One record per feature that has a STN_ID, in order, its texts trimmed and its flags read.
std::vector<ClimateStationRecord> climate_station_records(
    std::vector<FlexibleFeature<ClimateStationProperties>> features);

// Every page of swob-stations, each read as a JSON value; an element that does not decode is
// left out. Past the service's bound on a catalog's features it fails.
Result<std::vector<SwobStationFeature>> fetch_swob_station_features(const GeometService& service);

// The SWOB stations' identifiers in the forms the climate identifiers are matched in.
struct SwobIdentifierSets {
  std::unordered_set<std::string> climate_ids;  // msc_id, normalised
  std::unordered_set<std::string> wmo_ids;      // wmo_id as decimal text
  std::unordered_set<std::string> tc_ids;       // iata_id upper-cased, also without a leading C
};

SwobIdentifierSets swob_identifier_sets(const std::vector<SwobStationFeature>& features);

// Sets each record's link by the first identifier found among the SWOB stations: climate, then
// WMO, then Transport Canada. The link keeps the station's own identifier text.
void link_swob_stations(std::vector<ClimateStationRecord>& records,
                        const SwobIdentifierSets& identifiers);

}  // namespace veltrane::geomet
