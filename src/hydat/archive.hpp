#pragma once

// The installed HYDAT archive on disk: finding it, checking and hashing it, and the period of
// record of a station. Every archive is a foreign SQLite file and is opened read-only and
// defensively, so nothing inside it can act.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/replies.hpp"

namespace veltrane::hydat {

// The installed database in the "hydat" folder, and the staged one an unfinished
// installation leaves beside it.
inline constexpr std::string_view kHydatFileName = "Hydat.sqlite3";
inline constexpr std::string_view kStagedHydatFileName = "Hydat.sqlite3.new";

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

// "PRAGMA quick_check" must answer "ok", and the tables STATIONS, DLY_FLOWS and DLY_LEVELS must
// exist; the first missing one is named. No table the queries read may be a view or a virtual
// table.
Status check_hydat_integrity(const std::filesystem::path& database,
                             CheckedFile whose = CheckedFile::installed);

// Whether an error of check_hydat_integrity says the file itself is bad: a failed check, a
// missing table, damaged content or no database. A locked or unreadable file says nothing of it.
bool is_damaged_hydat(const AppError& error);

// The SHA-256 of the whole file as 64 lower-case hexadecimal digits, read in blocks of 1 MiB.
Result<std::string> hydat_file_sha256(const std::filesystem::path& file);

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

}  // namespace veltrane::hydat
