#include "commands/export_commands.hpp"

#include <filesystem>

#include "commands/series.hpp"
#include "core/jobs.hpp"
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

}  // namespace

Result<ExportResult> export_data(const AppState& state, shell::Host& host,
                                 const ExportRequest& request) {
  const std::string& job_id = request.job_id;
  const std::uint64_t station_count = request.data.station_numbers.size();
  state.cancelled_jobs->clear(job_id);
  emit_job_progress(host, job_id, "query", 0, station_count, "Retrieving station records");

  VELTRANE_ASSIGN(const std::vector<StationSeries> series,
                  retrieve_series(state, request.data, SeriesProgress{host, job_id}));
  if (state.cancelled_jobs->contains(job_id)) return unexpected(AppError::cancelled());
  emit_job_progress(host, job_id, "write", 0, std::nullopt, "Writing CSV and provenance metadata");

  // An unreadable status only means the archive does not count as used under "auto".
  auto stored = storage::read_stored_hydat_status(state.cache_db_path);
  const HydatStatus hydat = stored ? std::move(stored).value() : HydatStatus{};

  const exports::ExportJob job{exports::JobCancellation(state.cancelled_jobs, job_id), state.now};
  VELTRANE_ASSIGN(ExportResult result,
                  exports::write_hydrometric_data_export(request.path, request.data, series, hydat,
                                                         state.services, job));
  emit_job_progress(host, job_id, "complete", result.row_count, result.row_count,
                    "Export complete");
  state.cancelled_jobs->clear(job_id);
  grant_result_files(host, result);
  return result;
}

}  // namespace veltrane::commands
