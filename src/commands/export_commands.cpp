#include "commands/export_commands.hpp"

#include <filesystem>

#include "commands/series.hpp"
#include "core/jobs.hpp"
#include "core/user_paths.hpp"
#include "export/hydrometric_export.hpp"
#include "platform/shell/host.hpp"
#include "storage/hydat_status_store.hpp"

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

// Every requested station's series, each made compact as soon as it arrives, so that only one
// station is ever held in full.
Result<std::vector<exports::ExportSeries>> retrieve_export_series(const AppState& state,
                                                                  const JobContext& job,
                                                                  const DataRequest& request) {
  std::vector<exports::ExportSeries> kept;
  kept.reserve(request.station_numbers.size());
  VELTRANE_TRY(retrieve_series(state, request, job, [&](StationSeries&& station) -> Status {
    kept.emplace_back(station);
    return {};
  }));
  return kept;
}

}  // namespace

Result<ExportResult> export_data(const AppState& state, shell::Host& host,
                                 const ExportRequest& request) {
  VELTRANE_TRY(check_user_path(request.path));
  const JobContext job(host, request.job_id, state.cancelled_jobs, state.now);
  job.clear_cancellation();
  job.report("query", 0, request.data.station_numbers.size(), "Retrieving station records");

  VELTRANE_ASSIGN(const std::vector<exports::ExportSeries> series,
                  retrieve_export_series(state, job, request.data));
  VELTRANE_TRY(job.check_cancelled());
  job.report("write", 0, std::nullopt, "Writing CSV and provenance metadata");

  // An unreadable status only means the archive does not count as used under "auto".
  auto stored = storage::read_stored_hydat_status(state.cache_db_path);
  const HydatStatus hydat = stored ? std::move(stored).value() : HydatStatus{};

  VELTRANE_ASSIGN(ExportResult result, exports::write_hydrometric_data_export(
                                           request.path, request.data, series, hydat,
                                           state.services, state.export_targets, job));
  job.report("complete", result.row_count, result.row_count, "Export complete");
  job.clear_cancellation();
  grant_result_files(host, result);
  return result;
}

}  // namespace veltrane::commands
