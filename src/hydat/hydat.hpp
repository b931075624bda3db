#pragma once

// What the layers above ask of HYDAT: the installed archive found, checked and read, the newest
// release on the server installed, a picked file imported, and the one-job-at-a-time claim.
// Downloading, extracting and swapping the database stay inside the folder.
//
// The series queries bind the station number trimmed of white space. The period's dates are both
// included; the variables may be empty or repeat one.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/date_period.hpp"
#include "core/disk_space.hpp"
#include "core/enums.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "platform/http/client.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace veltrane::hydat {

// The stored `databasePath`, when a regular file stands there (links followed). A folder or
// anything else at that path does not count.
std::optional<std::filesystem::path> stored_database_file(const HydatStatus& status);

// The stored database file, else "Hydat.sqlite3" in `hydat_dir` when it exists, else
// HydatNotInstalled. The status's `installed` flag is not looked at.
Result<std::filesystem::path> resolve_hydat_path(const HydatStatus& status,
                                                 const std::filesystem::path& hydat_dir);

// The discharge ("Q") and level ("H") spans of STN_DATA_RANGE for the station, whose number is
// bound trimmed and upper-cased and answered as given. A station without rows has neither span.
Result<StationCoverage> hydat_station_coverage(const std::filesystem::path& archive,
                                               std::string_view station_number);

// Whose file is checked. The installed archive is opened as its readers open it, so that a lock
// held by another program stops the check. A staged copy, which nothing else writes, is opened
// immutable: nothing (no -wal or -shm of a WAL database) is left beside it when it is renamed.
enum class CheckedFile { installed, staged };

// Whether an error of check_hydat_integrity says the file itself is bad: a failed check, a
// missing table, damaged content or no database. A locked or unreadable file says nothing of it.
bool is_damaged_hydat(const AppError& error);

struct ValidatedHydat {
  std::string sha256;
  std::uint64_t size_bytes = 0;
};

// The integrity check, then the digest and size of the file.
Result<ValidatedHydat> validate_hydat_file(const std::filesystem::path& database,
                                           CheckedFile whose = CheckedFile::installed);

// The finished archive in `hydat_dir`, checked and hashed, stamped with `release_date`. None when
// "Hydat.sqlite3" is missing or a staged "Hydat.sqlite3.new" lies beside it; an archive that
// fails its check is an error.
Result<std::optional<HydatStatus>> detect_installed_hydat(
    const std::filesystem::path& hydat_dir, const std::optional<std::string>& release_date);

// The release the archive names in its own VERSION table, as eight digits: the newest date there
// ("2026-10-15", with or without a time after it, or "20261015"). None when the table is missing
// or not a plain table, holds no such date, or the file cannot be read.
std::optional<std::string> hydat_release_in(const std::filesystem::path& archive);

// Reads the listing page (`hydat_url` followed by "/") and picks its newest release.
Result<std::string> latest_hydat_release(const http::Client& client, const std::string& hydat_url);

// A swap of an older version that stopped between its two renames left the previous database
// only under the backup's name; this puts it back when the target's name is free. Files handed
// over for removal that a stop left behind are removed.
Status restore_hydat_backup(const std::filesystem::path& hydat_dir);

struct InstallContext {
  const http::Client& client;
  std::string hydat_url;
  std::filesystem::path hydat_dir;
  const JobContext& job;
  BlockingRunner run_blocking;
  Sleeper sleep;
  FreeSpaceReader free_space = system_free_space;
  // Where the replaced database and the downloaded archive are removed, beside the check and
  // after the reply, so that no one waits while the file system frees their blocks.
  BlockingRunner run_removals = run_on_own_thread;
};

// Downloads the release, extracts, validates and installs it, reporting "download", "extract",
// "validate" and "install". The stored status is left to the caller.
Result<HydatStatus> install_hydat_release(const InstallContext& context,
                                          std::string_view release_date);

// Installs a picked ZIP archive or database file in the same staged way, so the installed
// database survives a file that fails its checks. The HYDAT folder's own files may be picked:
// the installed database is checked where it stands, the staged one installed, and none of
// them is ever removed by a failure. Reports "complete" only.
// The replaced database is removed on `run_removals`, as the installation's is.
Result<HydatStatus> import_hydat_file(const JobContext& job, const std::filesystem::path& source,
                                      const std::filesystem::path& hydat_dir,
                                      const FreeSpaceReader& free_space = system_free_space,
                                      const BlockingRunner& run_removals = run_on_own_thread);

// One HYDAT job at a time in the process: the jobs wait for each other, and the import, which
// must not block the event loop, gets nothing while one runs.
std::unique_lock<std::mutex> wait_for_hydat_jobs();
std::optional<std::unique_lock<std::mutex>> try_claim_hydat_jobs();

using Variables = std::span<const HydrometricVariable>;

// An archive opened once for a run of queries. The connection holds the file itself, so every
// query through it reads the database that stood at the path when it was opened, even after an
// install renames another over it. Used by one thread at a time.
struct OpenArchive {
  sqlite::Connection connection;
};

Result<OpenArchive> open_hydat_archive(const std::filesystem::path& archive);

// The series queries of one station through an opened archive: daily values, monthly means built
// from them, annual instantaneous peaks and annual statistics. Each fails as a whole: a value of
// the wrong storage class fails the query, except in the daily value columns, which are read
// leniently. The station number is bound trimmed of white space. The period's dates are both
// included; the variables may be empty or repeat one.

// One point per day with a value of a requested variable, in date order, dated "T00:00:00Z" and
// labelled "WSC HYDAT". Both variables of a day share one point.
Result<std::vector<HydroPoint>> hydat_daily_values(OpenArchive& archive,
                                                   std::string_view station_number,
                                                   const DatePeriod& period, Variables variables);

// The daily values of the whole calendar months the span touches, averaged per month over their
// finite values; one point per month with any, dated on its first day.
Result<std::vector<HydroPoint>> hydat_monthly_means(OpenArchive& archive,
                                                    std::string_view station_number,
                                                    const DatePeriod& period, Variables variables);

// The peaks of every year the span touches, in the table's order, dated at their hour and minute
// in UTC (with the local time kept beside it when the row's zone is known), each with the tag
// "MAX" or "MIN" and its symbol. Needs ANNUAL_INSTANT_PEAKS.
Result<std::vector<HydroPoint>> hydat_annual_peaks(OpenArchive& archive,
                                                   std::string_view station_number,
                                                   const DatePeriod& period, Variables variables);

// The mean (dated 1 July), maximum and minimum of every year the span touches, in that order per
// row. Needs ANNUAL_STATISTICS.
Result<std::vector<HydroPoint>> hydat_annual_statistics(OpenArchive& archive,
                                                        std::string_view station_number,
                                                        const DatePeriod& period,
                                                        Variables variables);

}  // namespace veltrane::hydat
