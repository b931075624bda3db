#include "commands/hydat_commands.hpp"

#include <chrono>
#include <optional>
#include <system_error>

#include "core/user_paths.hpp"
#include "hydat/hydat.hpp"
#include "platform/http/client.hpp"
#include "platform/text/unicode.hpp"
#include "storage/hydat_status_store.hpp"

namespace veltrane::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompletePhase = "complete";
// Installs are seconds apart at the least; three swaps within three openings mean something
// else keeps changing the file.
constexpr int kOpeningAttempts = 3;

// The stamp of the file an installed status names, when a regular file stands there.
std::optional<storage::HydatFileStamp> file_stamp(const HydatStatus& status) {
  if (!status.installed || !status.sha256) return std::nullopt;
  const auto file = hydat::stored_database_file(status);
  if (!file) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*file, ec);
  if (ec) return std::nullopt;
  const auto modified = fs::last_write_time(*file, ec);
  if (ec) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
  return storage::HydatFileStamp{*status.sha256, static_cast<std::uint64_t>(size), ns.count()};
}

// The status made again from its file: a file of another digest is another release, whose date
// the file does not tell.
Result<HydatStatus> remade_from_file(HydatStatus status, const fs::path& file) {
  VELTRANE_ASSIGN(auto validated, hydat::validate_hydat_file(file));
  if (status.sha256 != validated.sha256) status.release_date.reset();
  status.sha256 = std::move(validated.sha256);
  status.size_bytes = validated.size_bytes;
  return status;
}

JobContext hydat_job(const AppState& state, shell::Host& host, std::string_view job_id) {
  JobContext job(host, std::string(job_id), state.cancelled_jobs, state.now);
  job.clear_cancellation();
  return job;
}

// Installs the release, stores its status and reports "complete" with `message`.
Result<HydatStatus> install_and_store(const AppState& state, const JobContext& job,
                                      const std::string& release) {
  const hydat::InstallContext context{
      *state.http_client, state.services.hydat_url, state.hydat_dir, job, state.run_blocking,
      state.sleep,        state.free_space};
  VELTRANE_ASSIGN(auto status, hydat::install_hydat_release(context, release));
  VELTRANE_TRY(store_hydat_status(state, status));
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

Status store_hydat_status(const AppState& state, const HydatStatus& status) {
  return storage::write_hydat_status(storage::cache_file(state), status, state.now(),
                                     file_stamp(status));
}

Result<HydatStatus> read_checked_hydat_status(const AppState& state) {
  VELTRANE_ASSIGN(auto stored, storage::read_stored_hydat_record(storage::cache_file(state)));
  const auto now = file_stamp(stored.status);
  if (!now || stored.stamp == now) return std::move(stored.status);
  // A row of an older version has no stamp: its size vouches for the file.
  const bool same_size = stored.status.size_bytes == now->size_bytes;
  if (stored.stamp || !same_size) {
    const fs::path file(*stored.status.database_path);  // file_stamp found a file there
    VELTRANE_ASSIGN(stored.status, remade_from_file(std::move(stored.status), file));
  }
  VELTRANE_TRY(store_hydat_status(state, stored.status));
  return std::move(stored.status);
}

Result<std::filesystem::path> installed_hydat_path(const AppState& state, HydatStatus& status) {
  VELTRANE_ASSIGN(auto path, hydat::resolve_hydat_path(status, state.hydat_dir));
  std::string text = text::path_text(path);
  if (status.installed && status.database_path == text) return path;
  status.installed = true;
  status.database_path = std::move(text);
  VELTRANE_TRY(store_hydat_status(state, status));
  return path;
}

Result<OpenedHydat> open_installed_hydat(const AppState& state) {
  for (int attempt = 0; attempt < kOpeningAttempts; ++attempt) {
    VELTRANE_ASSIGN(auto status, read_checked_hydat_status(state));
    VELTRANE_ASSIGN(const auto path, installed_hydat_path(state, status));
    VELTRANE_ASSIGN(auto archive, hydat::open_hydat_archive(path));
    VELTRANE_ASSIGN(const auto after, read_checked_hydat_status(state));
    if (after == status) return OpenedHydat{std::move(status), std::move(archive)};
  }
  return unexpected(AppError(IoError{0, "the HYDAT archive kept changing while it was opened"}));
}

Result<StationCoverage> station_coverage(const AppState& state, std::string_view station_number) {
  VELTRANE_ASSIGN(auto status, read_checked_hydat_status(state));
  VELTRANE_ASSIGN(const auto archive, installed_hydat_path(state, status));
  return hydat::hydat_station_coverage(archive, station_number);
}

Result<HydatStatus> hydat_status(const AppState& state) {
  VELTRANE_ASSIGN(const auto stored, read_checked_hydat_status(state));
  // Only a regular file counts: a folder at the stored path is no database.
  if (stored.installed && hydat::stored_database_file(stored)) return stored;

  VELTRANE_ASSIGN(auto found, hydat::detect_installed_hydat(state.hydat_dir, stored.release_date));
  if (found) {
    VELTRANE_TRY(store_hydat_status(state, *found));
    return std::move(*found);
  }
  if (!stored.installed) return stored;
  HydatStatus vanished = stored;
  vanished.installed = false;
  VELTRANE_TRY(store_hydat_status(state, vanished));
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
  VELTRANE_ASSIGN(auto stored, read_checked_hydat_status(state));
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
    VELTRANE_TRY(store_hydat_status(state, **found));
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
  VELTRANE_ASSIGN(auto status, hydat::import_hydat_file(job, std::filesystem::path(path),
                                                        state.hydat_dir, state.free_space));
  VELTRANE_TRY(store_hydat_status(state, status));
  return status;
}

}  // namespace veltrane::commands
