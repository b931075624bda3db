#include "export/station_metadata_export.hpp"

#include <array>
#include <string>

#include "export/shapefile_export.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "platform/csv/csv_writer.hpp"

namespace veltrane::exports {
namespace {

constexpr std::array<std::string_view, 12> kHydrometricColumns = {
    "station_number",
    "name",
    "province",
    "status",
    "contributor",
    "vertical_datum",
    "real_time",
    "rhbn",
    "drainage_area_gross_km2",
    "drainage_area_effective_km2",
    "longitude",
    "latitude",
};

constexpr std::array<std::string_view, 23> kClimateColumns = {
    "stn_id",
    "climate_identifier",
    "wmo_identifier",
    "tc_identifier",
    "name",
    "province_code",
    "province_name",
    "country",
    "timezone",
    "elevation_m",
    "station_type",
    "operator_name",
    "first_date",
    "last_date",
    "daily_first_date",
    "daily_last_date",
    "hourly_first_date",
    "hourly_last_date",
    "has_hourly_data",
    "has_normals_data",
    "has_monthly_summary",
    "longitude",
    "latitude",
};

std::string_view tri_state_field(std::optional<bool> flag) {
  return flag ? csv::bool_field(*flag) : std::string_view();
}

Status write_row(StagedCsvExport& file, const StationRecord& station) {
  const std::string gross = csv::number_field(station.drainage_area_gross);
  const std::string effective = csv::number_field(station.drainage_area_effective);
  const std::string longitude = csv::number_field(station.longitude);
  const std::string latitude = csv::number_field(station.latitude);
  return file.write_record({
      station.station_number,
      station.name,
      station.province,
      station.status,
      csv::text_field(station.contributor),
      csv::text_field(station.vertical_datum),
      csv::bool_field(station.real_time),
      csv::bool_field(station.rhbn),
      gross,
      effective,
      longitude,
      latitude,
  });
}

Status write_row(StagedCsvExport& file, const ClimateStationRecord& station) {
  const std::string stn_id = std::to_string(station.stn_id);
  const std::string elevation = csv::number_field(station.elevation);
  const std::string longitude = csv::number_field(station.longitude);
  const std::string latitude = csv::number_field(station.latitude);
  return file.write_record({
      stn_id,
      csv::text_field(station.climate_identifier),
      csv::text_field(station.wmo_identifier),
      csv::text_field(station.tc_identifier),
      csv::text_field(station.name),
      csv::text_field(station.province_code),
      csv::text_field(station.province_name),
      csv::text_field(station.country),
      csv::text_field(station.timezone),
      elevation,
      csv::text_field(station.station_type),
      csv::text_field(station.operator_name),
      csv::text_field(station.first_date),
      csv::text_field(station.last_date),
      csv::text_field(station.daily_first_date),
      csv::text_field(station.daily_last_date),
      csv::text_field(station.hourly_first_date),
      csv::text_field(station.hourly_last_date),
      tri_state_field(station.has_hourly_data),
      tri_state_field(station.has_normals_data),
      tri_state_field(station.has_monthly_summary),
      longitude,
      latitude,
  });
}

json::Value::Array hydrometric_station_entries(std::span<const StationRecord> records) {
  json::Value::Array entries;
  entries.reserve(records.size());
  for (const StationRecord& station : records)
    entries.emplace_back(station.station_number);
  return entries;
}

// The CSV form of either kind: one row per record, each preceded by the cancellation test.
template <class Record, std::size_t N>
Result<ExportResult> write_metadata_csv(const std::filesystem::path& chosen,
                                        std::span<const Record> records,
                                        const std::array<std::string_view, N>& columns,
                                        std::string_view kind, json::Value::Array entries,
                                        const ExportTargets& targets, const JobContext& job) {
  VELTRANE_ASSIGN(StagedCsvExport file, StagedCsvExport::open(targets, chosen, job.job_id()));
  VELTRANE_TRY(file.write_record(columns));
  const std::string generated_at = generated_at_text(job.now());
  std::uint64_t rows = 0;
  for (const Record& record : records) {
    VELTRANE_TRY(job.check_cancelled());
    VELTRANE_TRY(write_row(file, record));
    ++rows;
  }
  VELTRANE_ASSIGN(std::string sha256, file.finish());
  VELTRANE_TRY(job.check_cancelled());
  VELTRANE_TRY(file.publish(station_metadata_sidecar(kind, "csv", generated_at, std::move(entries),
                                                     rows, sha256, std::nullopt)));
  return metadata_export_result(file.target(), file.sidecar(), rows, std::move(sha256));
}

}  // namespace

json::Value station_metadata_sidecar(std::string_view export_kind, std::string_view format,
                                     std::string_view generated_at, json::Value::Array stations,
                                     std::uint64_t row_count, std::string_view sha256,
                                     const std::optional<std::string>& crs) {
  json::Value::Object members = shared_sidecar_members(generated_at);
  const auto add = [&members](std::string_view key, json::Value value) {
    members.emplace_back(std::string(key), std::move(value));
  };
  add("exportKind", json::Value(std::string(export_kind)));
  add("format", json::Value(std::string(format)));
  add("stations", json::Value(std::move(stations)));
  add("rowCount", json::Value(row_count));
  add("fileSha256", json::Value(std::string(sha256)));
  add("crs", json_optional_text(crs));
  return json::Value::object(std::move(members));
}

json::Value with_stations_skipped(const json::Value& sidecar, std::uint64_t skipped) {
  json::Value::Object members = sidecar.as_object();
  members.emplace_back("stationsSkippedNoCoordinates", json::Value(skipped));
  return json::Value::object(std::move(members));
}

json::Value::Array climate_station_sidecar_entries(std::span<const ClimateStationRecord> records) {
  json::Value::Array entries;
  entries.reserve(records.size());
  for (const ClimateStationRecord& station : records) {
    entries.push_back(json::Value::object({
        {"stnId", json::Value(station.stn_id)},
        {"climateIdentifier", json_optional_text(station.climate_identifier)},
    }));
  }
  return entries;
}

Result<ExportResult> write_station_metadata_export(const std::filesystem::path& chosen,
                                                   std::span<const StationRecord> records,
                                                   MetadataExportFormat format,
                                                   const ExportTargets& targets,
                                                   const JobContext& job) {
  if (format == MetadataExportFormat::shapefile) {
    return write_station_shapefile(chosen, records, targets, job);
  }
  return write_metadata_csv(chosen, records, kHydrometricColumns, kHydrometricMetadataKind,
                            hydrometric_station_entries(records), targets, job);
}

Result<ExportResult> write_climate_station_metadata_export(
    const std::filesystem::path& chosen, std::span<const ClimateStationRecord> records,
    MetadataExportFormat format, const ExportTargets& targets, const JobContext& job) {
  if (format == MetadataExportFormat::shapefile) {
    return write_climate_station_shapefile(chosen, records, targets, job);
  }
  return write_metadata_csv(chosen, records, kClimateColumns, kClimateMetadataKind,
                            climate_station_sidecar_entries(records), targets, job);
}

}  // namespace veltrane::exports
