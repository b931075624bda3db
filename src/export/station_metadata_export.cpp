/*
 * Writes station metadata as a CSV with its sidecar, or hands the records to the shapefile
 * writers. Both kinds of station share one CSV path, which differs only in the column list, the
 * kind's name and the station entries of the sidecar. That path writes the header and the rows,
 * finishes the file to get its hash, and only then builds the sidecar that carries the hash and
 * publishes the two.
 */
#include "export/station_metadata_export.hpp"

#include <string>
#include <type_traits>

#include "export/shapefile_export.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "export/station_columns.hpp"

namespace veltrane::exports {
namespace {

// A station here is its bare number, where a climate station is an object with two keys.
json::Value::Array hydrometric_station_entries(std::span<const StationRecord> records) {
  json::Value::Array entries;
  entries.reserve(records.size());
  for (const StationRecord& station : records)
    entries.emplace_back(station.station_number);
  return entries;
}

// The CSV form of either kind: one row per record, each preceded by the cancellation test.
template <class Record>
Result<ExportResult> write_metadata_csv(
    const std::filesystem::path& chosen, std::span<const Record> records,
    std::type_identity_t<std::span<const Column<Record>>> columns, std::string_view kind,
    json::Value::Array entries, const ExportTargets& targets, const JobContext& job) {
  VELTRANE_ASSIGN(StagedCsvExport file, StagedCsvExport::open(targets, chosen, job.job_id()));
  // The header is written even without records and is not counted: three records give a `rowCount`
  // of 3.
  VELTRANE_TRY(file.write_record(csv_header(columns)));
  // Taken once, before the first row, so the sidecar tells when the writing began.
  const std::string generated_at = generated_at_text(job.now());
  std::uint64_t rows = 0;
  CsvRow row;
  for (const Record& record : records) {
    VELTRANE_TRY(job.check_cancelled());
    VELTRANE_TRY(file.write_record(row.of(record, columns)));
    ++rows;
  }
  VELTRANE_ASSIGN(std::string sha256, file.finish());
  // The last chance to cancel before anything is published, and the only test made when there are
  // no records.
  VELTRANE_TRY(job.check_cancelled());
  // The sidecar copies the hash, which is why it can still be moved into the result below. A CSV
  // has no `crs`, so that key is null.
  VELTRANE_TRY(file.publish(station_metadata_sidecar(kind, "csv", generated_at, std::move(entries),
                                                     rows, sha256, std::nullopt)));
  return metadata_export_result(file.target(), file.sidecar(), rows, std::move(sha256));
}

}  // namespace

json::Value station_metadata_sidecar(std::string_view export_kind, std::string_view format,
                                     std::string_view generated_at, json::Value::Array stations,
                                     std::uint64_t row_count, std::string_view sha256,
                                     const std::optional<std::string>& crs) {
  // The shared keys come first, and those of the metadata exports follow in the order of the calls
  // below.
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

// Works on a copy and leaves `sidecar` as it was. The key goes last without a search for an
// earlier one, so this is to be applied once per sidecar.
json::Value with_stations_skipped(const json::Value& sidecar, std::uint64_t skipped) {
  json::Value::Object members = sidecar.as_object();
  members.emplace_back("stationsSkippedNoCoordinates", json::Value(skipped));
  return json::Value::object(std::move(members));
}

json::Value::Array climate_station_sidecar_entries(std::span<const ClimateStationRecord> records) {
  json::Value::Array entries;
  entries.reserve(records.size());
  for (const ClimateStationRecord& station : records) {
    // Both keys are present in each entry; a station without a climate identifier has null there.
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
  // Any format but the shapefile falls through to the CSV, so a new one needs its own branch here
  // and in the climate function.
  if (format == MetadataExportFormat::shapefile) {
    return write_station_shapefile(chosen, records, targets, job);
  }
  // The record type is deduced from `records` alone, which lets the column array convert to a
  // span. The entries are built from the same records as the rows, so `stations` and `rowCount`
  // agree.
  return write_metadata_csv(chosen, records, kStationColumns, kHydrometricMetadataKind,
                            hydrometric_station_entries(records), targets, job);
}

Result<ExportResult> write_climate_station_metadata_export(
    const std::filesystem::path& chosen, std::span<const ClimateStationRecord> records,
    MetadataExportFormat format, const ExportTargets& targets, const JobContext& job) {
  if (format == MetadataExportFormat::shapefile) {
    return write_climate_station_shapefile(chosen, records, targets, job);
  }
  return write_metadata_csv(chosen, records, kClimateStationColumns, kClimateMetadataKind,
                            climate_station_sidecar_entries(records), targets, job);
}

}  // namespace veltrane::exports
