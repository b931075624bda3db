#include "commands/export_commands.hpp"

#include <filesystem>

#include "commands/climate_series.hpp"
#include "commands/series.hpp"
#include "core/jobs.hpp"
#include "core/user_paths.hpp"
#include "export/export.hpp"
#include "platform/shell/host.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/publication_log.hpp"
#include "storage/station_catalog.hpp"

namespace veltrane::commands {
namespace {

// The opener reveals only absolute paths it was given.
void grant_result_files(shell::Host& host, const ExportResult& result) {
  for (const std::string& path : {result.path, result.metadata_path}) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (!absolute.empty()) host.grant_path(absolute.lexically_normal().string());
  }
}

// Every path the export of `path` writes, held for the job from the command's start to its end,
// so that a second export of a target in use is refused before it retrieves anything.
Result<ExportTargets::Reservation> reserve_paths(const AppState& state, const JobContext& job,
                                                 const exports::ExportPaths& paths) {
  return exports::reserve_export(state.export_targets, paths, job.job_id());
}

// The end every export shares: the last progress event, then the opener may reveal its files.
ExportResult finish_export(const JobContext& job, shell::Host& host, ExportResult result,
                           std::string_view complete) {
  job.report("complete", result.row_count, result.row_count, complete);
  job.clear_cancellation();
  grant_result_files(host, result);
  return result;
}

// A data export under way: its job, and the paths it holds until the command ends.
struct CsvExportStart {
  JobContext job;
  ExportTargets::Reservation reserved;
};

// The start both data exports share: the path is checked and held before anything is retrieved.
Result<CsvExportStart> begin_csv_export(const AppState& state, shell::Host& host,
                                        const std::string& job_id, const std::string& path,
                                        std::size_t station_count, std::string_view retrieving) {
  VELTRANE_TRY(check_user_path(path));
  JobContext job(host, job_id, state.cancelled_jobs, state.now);
  job.clear_cancellation();
  VELTRANE_ASSIGN(auto reserved, reserve_paths(state, job, exports::csv_export_paths(path)));
  job.report("query", 0, station_count, retrieving);
  return CsvExportStart{std::move(job), std::move(reserved)};
}

exports::ExportPaths metadata_export_paths(const std::string& path, MetadataExportFormat format) {
  return format == MetadataExportFormat::shapefile ? exports::zip_export_paths(path)
                                                   : exports::csv_export_paths(path);
}

// The texts of a metadata export, hydrometric or climate.
struct MetadataTexts {
  std::string_view loading;
  std::string_view none_found;
  std::string_view writing;
  std::string_view complete;
};

constexpr MetadataTexts kStationTexts = {
    "Loading station metadata", "No matching stations found for metadata export",
    "Writing station metadata export", "Station metadata export complete"};
constexpr MetadataTexts kClimateStationTexts = {
    "Loading climate station metadata", "No matching climate stations found for metadata export",
    "Writing climate station metadata export", "Climate station metadata export complete"};

// The body both metadata commands share: `load` reads the records and `write` writes them.
template <class Id, class Load, class Write>
Result<ExportResult> export_metadata(const AppState& state, shell::Host& host,
                                     const std::string& job_id, const std::string& path,
                                     MetadataExportFormat format, const std::vector<Id>& ids,
                                     const MetadataTexts& texts, Load load, Write write) {
  VELTRANE_TRY(check_user_path(path));
  const JobContext job(host, job_id, state.cancelled_jobs, state.now);
  job.clear_cancellation();
  if (ids.empty()) {
    return unexpected(AppError::plain("Add at least one station to the retrieval set."));
  }
  const auto reserved = reserve_paths(state, job, metadata_export_paths(path, format));
  if (!reserved) return unexpected(reserved.error());
  job.report("query", 0, ids.size(), texts.loading);
  VELTRANE_ASSIGN(const auto records, load(storage::cache_file(state), ids));
  if (records.empty()) return unexpected(AppError::plain(std::string(texts.none_found)));
  VELTRANE_TRY(job.check_cancelled());
  job.report("write", 0, std::nullopt, texts.writing);
  VELTRANE_ASSIGN(auto written, write(path, records, format, state.export_targets, job));
  return finish_export(job, host, std::move(written), texts.complete);
}

}  // namespace

Result<ExportResult> export_data(const AppState& state, shell::Host& host,
                                 const ExportRequest& request) {
  VELTRANE_ASSIGN(const auto started, begin_csv_export(state, host, request.job_id, request.path,
                                                       request.data.station_numbers.size(),
                                                       "Retrieving station records"));
  const JobContext& job = started.job;

  // Each station's rows are written on the blocking runner while the next station is retrieved.
  exports::HydrometricExportWorker writing(
      exports::HydrometricCsvWriter(request.path, request.data, state.export_targets, job),
      state.run_blocking);
  // The provenance is the archive the rows were read from, as the retrieval opened it: a status
  // read afterwards would name a release installed in the meantime.
  VELTRANE_ASSIGN(const SeriesArchive archive,
                  retrieve_series(state, request.data, job, [&](StationSeries&& station) {
                    writing.add(std::move(station));
                    return job.check_cancelled();
                  }));
  VELTRANE_TRY(job.check_cancelled());
  job.report("write", 0, std::nullopt, "Writing CSV and provenance metadata");

  VELTRANE_ASSIGN(ExportResult result, writing.finish(archive, state.services));
  return finish_export(job, host, std::move(result), "Export complete");
}

Result<ExportResult> export_climate_data(const AppState& state, shell::Host& host,
                                         const ClimateExportRequest& request) {
  VELTRANE_ASSIGN(const auto started, begin_csv_export(state, host, request.job_id, request.path,
                                                       request.data.stn_ids.size(),
                                                       "Retrieving climate station records"));
  const JobContext& job = started.job;

  // Each station's rows are written as it arrives, so that only one station is ever held.
  exports::ClimateCsvWriter writer(request.path, request.data, state.export_targets, job);
  VELTRANE_TRY(retrieve_climate_series(state, request.data, job, [&](ClimateSeries&& station) {
    return writer.write_series(station);
  }));
  VELTRANE_TRY(job.check_cancelled());
  job.report("write", 0, std::nullopt, "Writing climate CSV and provenance metadata");

  VELTRANE_ASSIGN(ExportResult result, writer.finish(state.services));
  return finish_export(job, host, std::move(result), "Climate export complete");
}

Result<ExportResult> export_station_metadata(const AppState& state, shell::Host& host,
                                             const StationMetadataExportRequest& request) {
  return export_metadata(state, host, request.job_id, request.path, request.format,
                         request.station_numbers, kStationTexts, storage::get_stations_by_number,
                         exports::write_station_metadata_export);
}

Result<ExportResult> export_climate_station_metadata(
    const AppState& state, shell::Host& host, const ClimateStationMetadataExportRequest& request) {
  return export_metadata(state, host, request.job_id, request.path, request.format, request.stn_ids,
                         kClimateStationTexts, storage::get_climate_stations_by_id,
                         exports::write_climate_station_metadata_export);
}

PublicationLog cached_publication_log(const storage::CacheFile& cache) {
  return PublicationLog{
      .begin = [cache](const Publication& p) { return storage::record_publication(cache, p); },
      // A row left behind is settled at the next start: it names no twin any more.
      .end = [cache](const Publication& p) { (void)storage::forget_publication(cache, p); },
      .between = {},
  };
}

void settle_interrupted_publications(const storage::CacheFile& cache) {
  const auto recorded = storage::recorded_publications(cache);
  if (!recorded) return;
  for (const Publication& publication : *recorded) {
    if (exports::settle_publication(publication))
      (void)storage::forget_publication(cache, publication);
  }
}

}  // namespace veltrane::commands
