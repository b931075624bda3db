/*
 * Keeps the HYDAT database file, the status stored in the cache and a stamp tying the two together
 * in step. Reads go through read_checked_hydat_status, which compares the stamp with the file and
 * validates the file again when they disagree; changes end in store_hydat_status, which takes a
 * new stamp. Installing, ensuring and importing also hold a claim on the HYDAT jobs, taken once
 * the start's check has answered, so that two of them do not swap the file at the same time.
 */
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
  // The digest is copied from the status, not computed, so a stamp costs two queries of the file
  // system and no read of the database.
  if (!status.installed || !status.sha256) return std::nullopt;
  const auto file = hydat::stored_database_file(status);
  if (!file) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*file, ec);
  // The file can vanish between these calls; that gives no stamp instead of an exception.
  if (ec) return std::nullopt;
  const auto modified = fs::last_write_time(*file, ec);
  if (ec) return std::nullopt;
  // The count starts at the file clock's own epoch, so it is fit for comparing stamps, not for
  // showing a time.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
  return storage::HydatFileStamp{*status.sha256, static_cast<std::uint64_t>(size), ns.count()};
}

// The status made again from its file: a file of another digest is another release, whose date
// the file does not tell.
Result<HydatStatus> remade_from_file(HydatStatus status, const fs::path& file) {
  VELTRANE_ASSIGN(auto validated, hydat::validate_hydat_file(file));
  // Has to run before the digest is overwritten. A file that was merely touched has the same
  // digest and keeps its release date.
  if (status.sha256 != validated.sha256) status.release_date.reset();
  status.sha256 = std::move(validated.sha256);
  status.size_bytes = validated.size_bytes;
  return status;
}

JobContext hydat_job(const std::shared_ptr<CancelledJobs>& cancelled_jobs, const Clock& now,
                     shell::Host& host, std::string_view job_id) {
  JobContext job(host, std::string(job_id), cancelled_jobs, now);
  // A cancel request left under this id would otherwise stop the new job.
  job.clear_cancellation();
  return job;
}

// Installs the release, stores its status and reports "complete" with `message`.
Result<HydatStatus> install_and_store(const HydatInstallContext& context, const JobContext& job,
                                      const std::string& release) {
  // The values are given by position, so their order must follow the members of
  // hydat::InstallContext.
  const hydat::InstallContext install{
      *context.client,      context.hydat_url, context.place.hydat_dir, job,
      context.run_blocking, context.sleep,     context.free_space};
  VELTRANE_ASSIGN(auto status, hydat::install_hydat_release(install, release));
  VELTRANE_TRY(store_hydat_status(context.place, status));
  // An unknown size reports 1 of 1, which still reads as finished, where 0 of 0 would not.
  const std::uint64_t size = status.size_bytes.value_or(1);
  job.report(kCompletePhase, size, size, "HYDAT is ready");
  return status;
}

bool can_be_examined(const std::string& path) {
  // With the error code, a path that cannot be examined counts as absent and does not throw.
  std::error_code ec;
  const auto examined = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(examined);
}

bool is_current(const HydatStatus& stored, const std::string& latest) {
  // A missing release date compares unequal to `latest`, so such a status is not current.
  return stored.database_path && can_be_examined(*stored.database_path) && stored.installed &&
         stored.release_date == latest;
}

}  // namespace

Status store_hydat_status(const HydatPlace& place, const HydatStatus& status) {
  place.wait_for_check();
  const CacheContext& cache = place.cache;
  // The stamp is taken from the disk at this moment, so the file must already be in its place when
  // the status is stored.
  return storage::write_hydat_status(cache.file, status, cache.now(), file_stamp(status));
}

Result<HydatStatus> read_checked_hydat_status(const HydatPlace& place) {
  place.wait_for_check();
  VELTRANE_ASSIGN(auto stored, storage::read_stored_hydat_record(place.cache.file));
  const auto now = file_stamp(stored.status);
  // With no file to stamp, the status comes back as stored and may still say installed, so callers
  // look for the file themselves.
  if (!now || stored.stamp == now) return std::move(stored.status);
  // A row of an older version has no stamp: its size vouches for the file.
  const bool same_size = stored.status.size_bytes == now->size_bytes;
  // A row that has a stamp gets here only when it differs, and its file is validated again. A row
  // without one, with a stored size of 1000 and a file of 1000, skips that and only gains a stamp;
  // 1000 against 1200 is validated.
  if (stored.stamp || !same_size) {
    const fs::path file(*stored.status.database_path);  // file_stamp found a file there
    VELTRANE_ASSIGN(stored.status, remade_from_file(std::move(stored.status), file));
  }
  // Storing renews the stamp, so the next reading returns early until the file changes again.
  VELTRANE_TRY(store_hydat_status(place, stored.status));
  return std::move(stored.status);
}

Result<std::filesystem::path> installed_hydat_path(const HydatPlace& place, HydatStatus& status) {
  VELTRANE_ASSIGN(auto path, hydat::resolve_hydat_path(status, place.hydat_dir));
  std::string text = text::path_text(path);
  if (status.installed && status.database_path == text) return path;
  // The caller's status changes before the store, so it holds the new path even when the store
  // fails.
  status.installed = true;
  status.database_path = std::move(text);
  VELTRANE_TRY(store_hydat_status(place, status));
  return path;
}

Result<OpenedHydat> open_installed_hydat(const HydatPlace& place) {
  for (int attempt = 0; attempt < kOpeningAttempts; ++attempt) {
    VELTRANE_ASSIGN(auto status, read_checked_hydat_status(place));
    VELTRANE_ASSIGN(const auto path, installed_hydat_path(place, status));
    VELTRANE_ASSIGN(auto archive, hydat::open_hydat_archive(path));
    // A correction made by installed_hydat_path is in both `status` and the store, so it does not
    // count as a change here. If an install turns release A into B meanwhile, the first attempt
    // sees A then B and drops its archive; the second sees B twice and returns.
    VELTRANE_ASSIGN(const auto after, read_checked_hydat_status(place));
    if (after == status) return OpenedHydat{std::move(status), std::move(archive)};
  }
  return unexpected(AppError(IoError{0, "the HYDAT archive kept changing while it was opened"}));
}

Result<StationCoverage> station_coverage(const HydatPlace& place, std::string_view station_number) {
  VELTRANE_ASSIGN(auto status, read_checked_hydat_status(place));
  VELTRANE_ASSIGN(const auto archive, installed_hydat_path(place, status));
  return hydat::hydat_station_coverage(archive, station_number);
}

Result<HydatStatus> hydat_status(const HydatPlace& place) {
  VELTRANE_ASSIGN(const auto stored, read_checked_hydat_status(place));
  // Only a regular file counts: a folder at the stored path is no database.
  if (stored.installed && hydat::stored_database_file(stored)) return stored;

  // Reached when the status says not installed or its file is gone. A failed detection returns
  // here, with the stored status untouched.
  VELTRANE_ASSIGN(auto found, hydat::detect_installed_hydat(place.hydat_dir, stored.release_date));
  if (found) {
    VELTRANE_TRY(store_hydat_status(place, *found));
    return std::move(*found);
  }
  if (!stored.installed) return stored;
  HydatStatus vanished = stored;
  // Only the flag is cleared. The release date stays, so that a later detection can still be given
  // it.
  vanished.installed = false;
  VELTRANE_TRY(store_hydat_status(place, vanished));
  return vanished;
}

Result<HydatStatus> install_latest_hydat(const HydatInstallContext& context, shell::Host& host,
                                         std::string_view job_id) {
  const JobContext job = hydat_job(context.cancelled_jobs, context.place.cache.now, host, job_id);
  context.place.wait_for_check();  // so that the check never reads a file the install swaps
  // `running` is not read again but holds the claim until the function returns. The release is
  // looked up after the wait, which may be long, so the answer is not out of date.
  const auto running = hydat::wait_for_hydat_jobs();
  VELTRANE_ASSIGN(const auto release,
                  hydat::latest_hydat_release(*context.client, context.hydat_url));
  return install_and_store(context, job, release);
}

Result<HydatStatus> ensure_latest_hydat(const HydatInstallContext& context, shell::Host& host,
                                        std::string_view job_id) {
  const JobContext job = hydat_job(context.cancelled_jobs, context.place.cache.now, host, job_id);
  context.place.wait_for_check();
  const auto running = hydat::wait_for_hydat_jobs();
  job.report("check", 0, std::nullopt, "Checking the current HYDAT release");
  VELTRANE_ASSIGN(const auto latest,
                  hydat::latest_hydat_release(*context.client, context.hydat_url));
  // Read under the claim, so an install that finished during the wait is seen here and not
  // repeated.
  VELTRANE_ASSIGN(auto stored, read_checked_hydat_status(context.place));
  if (is_current(stored, latest)) {
    job.report(kCompletePhase, 1, 1, "HYDAT " + latest + " is current");
    return stored;
  }
  // A known but different date means the stored archive is another release, so the disk is not
  // searched. Beyond this line the date is either unknown or equal to `latest`, and the file may
  // only need to be adopted.
  if (stored.release_date && *stored.release_date != latest)
    return install_and_store(context, job, latest);

  auto found = hydat::detect_installed_hydat(context.place.hydat_dir, latest);
  // A damaged database on disk is as good as none and is installed over; a file that cannot be
  // read just now (locked by another program) ends the command and is left alone.
  if (!found && !hydat::is_damaged_hydat(found.error())) {
    return unexpected(std::move(found).error());
  }
  // The outer test is for a search that succeeded, the inner one for an archive it found. A
  // damaged archive fails the first and an empty folder the second; both go on to the install.
  if (found && *found) {
    VELTRANE_TRY(store_hydat_status(context.place, **found));
    const std::uint64_t size = (*found)->size_bytes.value_or(1);
    job.report(kCompletePhase, size, size, "HYDAT " + latest + " is ready");
    return std::move(**found);
  }
  return install_and_store(context, job, latest);
}

Result<HydatStatus> import_hydat(const HydatImportContext& context, shell::Host& host,
                                 std::string_view path, std::string_view job_id) {
  VELTRANE_TRY(check_user_path(path));
  // Asks where the other commands wait. Once the check has answered, the wait inside
  // store_hydat_status no longer holds up the main thread.
  if (!context.place.check_answered())
    return unexpected(
        AppError::invalid_input("the HYDAT archive is still being checked; try again in a moment"));
  const auto running = hydat::try_claim_hydat_jobs();
  if (!running)
    return unexpected(AppError::invalid_input("another HYDAT installation or import is running"));
  // Created after both refusals, so that a refused import does not clear a cancel request under
  // its id.
  const JobContext job = hydat_job(context.cancelled_jobs, context.place.cache.now, host, job_id);
  VELTRANE_ASSIGN(auto status,
                  hydat::import_hydat_file(job, std::filesystem::path(path),
                                           context.place.hydat_dir, context.free_space));
  VELTRANE_TRY(store_hydat_status(context.place, status));
  return status;
}

}  // namespace veltrane::commands
