#include "commands/hydat_commands.hpp"

#include <system_error>

#include "core/user_paths.hpp"
#include "hydat/archive.hpp"
#include "hydat/download.hpp"
#include "hydat/install.hpp"
#include "platform/http/client.hpp"
#include "platform/text/unicode.hpp"
#include "storage/hydat_status_store.hpp"

namespace veltrane::commands {
namespace {

constexpr std::string_view kCompletePhase = "complete";

JobContext hydat_job(const AppState& state, shell::Host& host, std::string_view job_id) {
  JobContext job(host, std::string(job_id), state.cancelled_jobs, state.now);
  job.clear_cancellation();
  return job;
}

// Installs the release, stores its status and reports "complete" with `message`.
Result<HydatStatus> install_and_store(const AppState& state, const JobContext& job,
                                      const std::string& release) {
  const hydat::InstallContext context{*state.http_client, state.services.hydat_url,
                                      state.hydat_dir,    job,
                                      state.run_blocking, state.sleep};
  VELTRANE_ASSIGN(auto status, hydat::install_hydat_release(context, release));
  VELTRANE_TRY(storage::write_hydat_status(storage::cache_file(state), status, state.now()));
  const std::uint64_t size = status.size_bytes.value_or(1);
  job.report(kCompletePhase, size, size, "HYDAT is ready");
  return status;
}

bool can_be_examined(const std::string& path) {
  std::error_code ec;
  const auto examined = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(examined);
}

bool is_current(const HydatStatus& stored, const std::string& latest) {
  return stored.database_path && can_be_examined(*stored.database_path) && stored.installed &&
         stored.release_date == latest;
}

}  // namespace

Result<std::filesystem::path> installed_hydat_path(const AppState& state, HydatStatus& status) {
  VELTRANE_ASSIGN(auto path, hydat::resolve_hydat_path(status, state.hydat_dir));
  std::string text = text::path_text(path);
  if (status.installed && status.database_path == text) return path;
  status.installed = true;
  status.database_path = std::move(text);
  VELTRANE_TRY(storage::write_hydat_status(storage::cache_file(state), status, state.now()));
  return path;
}

Result<StationCoverage> station_coverage(const AppState& state, std::string_view station_number) {
  VELTRANE_ASSIGN(auto status, storage::read_stored_hydat_status(storage::cache_file(state)));
  VELTRANE_ASSIGN(const auto archive, installed_hydat_path(state, status));
  return hydat::hydat_station_coverage(archive, station_number);
}

Result<HydatStatus> hydat_status(const AppState& state) {
  VELTRANE_ASSIGN(const auto stored, storage::read_stored_hydat_status(storage::cache_file(state)));
  // Only a regular file counts: a folder at the stored path is no database.
  if (stored.installed && hydat::stored_database_file(stored)) return stored;

  VELTRANE_ASSIGN(auto found, hydat::detect_installed_hydat(state.hydat_dir, stored.release_date));
  if (found) {
    VELTRANE_TRY(storage::write_hydat_status(storage::cache_file(state), *found, state.now()));
    return std::move(*found);
  }
  if (!stored.installed) return stored;
  HydatStatus vanished = stored;
  vanished.installed = false;
  VELTRANE_TRY(storage::write_hydat_status(storage::cache_file(state), vanished, state.now()));
  return vanished;
}

Result<HydatStatus> install_latest_hydat(const AppState& state, shell::Host& host,
                                         std::string_view job_id) {
  const JobContext job = hydat_job(state, host, job_id);
  const auto running = hydat::wait_for_hydat_jobs();
  VELTRANE_ASSIGN(const auto release,
                  hydat::latest_hydat_release(*state.http_client, state.services.hydat_url));
  return install_and_store(state, job, release);
}

Result<HydatStatus> ensure_latest_hydat(const AppState& state, shell::Host& host,
                                        std::string_view job_id) {
  const JobContext job = hydat_job(state, host, job_id);
  const auto running = hydat::wait_for_hydat_jobs();
  job.report("check", 0, std::nullopt, "Checking the current HYDAT release");
  VELTRANE_ASSIGN(const auto latest,
                  hydat::latest_hydat_release(*state.http_client, state.services.hydat_url));
  VELTRANE_ASSIGN(auto stored, storage::read_stored_hydat_status(storage::cache_file(state)));
  if (is_current(stored, latest)) {
    job.report(kCompletePhase, 1, 1, "HYDAT " + latest + " is current");
    return stored;
  }
  if (stored.release_date && *stored.release_date != latest)
    return install_and_store(state, job, latest);

  auto found = hydat::detect_installed_hydat(state.hydat_dir, latest);
  // A damaged database on disk is as good as none and is installed over; a file that cannot be
  // read just now (locked by another program) ends the command and is left alone.
  if (!found && !hydat::is_damaged_hydat(found.error())) {
    return unexpected(std::move(found).error());
  }
  if (found && *found) {
    VELTRANE_TRY(storage::write_hydat_status(storage::cache_file(state), **found, state.now()));
    const std::uint64_t size = (*found)->size_bytes.value_or(1);
    job.report(kCompletePhase, size, size, "HYDAT " + latest + " is ready");
    return std::move(**found);
  }
  return install_and_store(state, job, latest);
}

Result<HydatStatus> import_hydat(const AppState& state, shell::Host& host, std::string_view path,
                                 std::string_view job_id) {
  VELTRANE_TRY(check_user_path(path));
  const auto running = hydat::try_claim_hydat_jobs();
  if (!running)
    return unexpected(AppError::invalid_input("another HYDAT installation or import is running"));
  const JobContext job = hydat_job(state, host, job_id);
  VELTRANE_ASSIGN(auto status,
                  hydat::import_hydat_file(job, std::filesystem::path(path), state.hydat_dir));
  VELTRANE_TRY(storage::write_hydat_status(storage::cache_file(state), status, state.now()));
  return status;
}

}  // namespace veltrane::commands
