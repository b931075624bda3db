/*
 * Turns parsed JSON values into the typed requests of the series and export commands, the records
 * through the field table that requests.hpp declares for each type.
 */
#include "core/requests.hpp"

namespace veltrane {

json::Result<DataRequest> read_data_request(const json::Value& value) {
  return json::record_from_value<DataRequest>(value);
}

json::Result<ClimateDataRequest> read_climate_data_request(const json::Value& value) {
  return json::record_from_value<ClimateDataRequest>(value);
}

json::Result<ExportRequest> read_export_request(const json::Value& value) {
  return json::record_from_value<ExportRequest>(value);
}

json::Result<ClimateExportRequest> read_climate_export_request(const json::Value& value) {
  return json::record_from_value<ClimateExportRequest>(value);
}

json::Result<StationMetadataExportRequest> read_station_metadata_export_request(
    const json::Value& value) {
  return json::record_from_value<StationMetadataExportRequest>(value);
}

json::Result<ClimateStationMetadataExportRequest> read_climate_station_metadata_export_request(
    const json::Value& value) {
  return json::record_from_value<ClimateStationMetadataExportRequest>(value);
}

// The argument is a bare enum value and not an object, so it has no field table and goes straight
// to the optional codec. A successful result can still hold no resolution, which differs from a
// failed decode.
json::Result<std::optional<PreviewResolution>> read_preview_resolution(const json::Value& value) {
  return json::codec::Optional<json::codec::EnumCodec<PreviewResolution>>::from_value(value);
}

}  // namespace veltrane
