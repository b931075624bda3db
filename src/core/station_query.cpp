#include "core/station_query.hpp"

namespace veltrane {

json::Result<StationQuery> read_station_query(const json::Value& value) {
  return json::record_from_value<StationQuery>(value);
}

json::Result<ClimateStationQuery> read_climate_station_query(const json::Value& value) {
  return json::record_from_value<ClimateStationQuery>(value);
}

}  // namespace veltrane
