/*
 * Inspects a HYDAT SQLite file: its structure, its hash and size, its release date and the years
 * on record for one station. Validation runs the structural checks, then the hash, then the size,
 * and detecting an installed archive builds on it. Each function that queries the archive opens
 * its own connection, so no state passes between calls. Table checks share one counting helper,
 * which is given a different query and expected count for each purpose.
 */
#include "hydat/archive.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <system_error>

#include "core/station_query.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::hydat {
namespace {

namespace fs = std::filesystem;

// An archive without one of these is refused. The other tables in kQueriedTables may be absent,
// since the plain-table check looks only at what kind of entry a name has.
constexpr std::array<std::string_view, 3> kRequiredTables = {"STATIONS", "DLY_FLOWS", "DLY_LEVELS"};
// Every table the archive's queries read. None may be a view or a virtual table: what they run
// is the file author's code, which may never end.
constexpr std::array<std::string_view, 6> kQueriedTables = {
    "STATIONS",         "DLY_FLOWS", "DLY_LEVELS", "STN_DATA_RANGE", "ANNUAL_INSTANT_PEAKS",
    "ANNUAL_STATISTICS"};

// The ranges of one data type are merged into one span, gaps included, while the lengths are added
// up: 1950 to 1960 and 1970 to 1980, of length 11 each, give 1950, 1980 and 22.
constexpr std::string_view kCoverageSql =
    "SELECT DATA_TYPE, MIN(YEAR_FROM), MAX(YEAR_TO), SUM(RECORD_LENGTH)\n"
    "         FROM STN_DATA_RANGE\n"
    "         WHERE STATION_NUMBER = ?1 AND DATA_TYPE IN ('Q', 'H')\n"
    "         GROUP BY DATA_TYPE";
// The name must match in case here, unlike in the next query.
constexpr std::string_view kTableCountSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1";
// SQL names are matched without regard to case, so "stn_data_range" answers for the table too.
constexpr std::string_view kNotPlainTableSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE name = ?1 COLLATE NOCASE\n"
    "         AND (type <> 'table' OR sql LIKE 'CREATE VIRTUAL%')";

// The archive's own record of its release: the date of its newest row.
constexpr std::string_view kVersionTable = "VERSION";
// The typeof test leaves out NULL and numbers, so the row read is text. Year-first dates of one
// shape sort as text in date order, which puts the newest first.
constexpr std::string_view kVersionDateSql =
    "SELECT Date FROM VERSION WHERE typeof(Date) = 'text' ORDER BY Date DESC LIMIT 1";

// True for an empty text as well, so the callers make sure of the length first.
bool is_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2026-10-15", "2026-10-15 00:00:00-07:00" or "20261015..." as "20261015"; none for any other.
std::optional<std::string> release_from_date(std::string_view date) {
  if (date.size() >= 10 && date[4] == '-' && date[7] == '-') {
    std::string digits = std::string(date.substr(0, 4)) + std::string(date.substr(5, 2)) +
                         std::string(date.substr(8, 2));
    // Hyphens in both places settle the shape: "2026-1x-05" gives none and is not tried again as
    // plain digits.
    if (is_digits(digits)) return digits;
    return std::nullopt;
  }
  // A ninth digit would make this a longer number, so "202610151" gives none while "20261015T00"
  // gives "20261015".
  if (date.size() >= 8 && is_digits(date.substr(0, 8)) &&
      (date.size() == 8 || !is_digits(date.substr(8, 1))))
    return std::string(date.substr(0, 8));
  return std::nullopt;
}

// A NULL column is absent and not an error. A value that does not fit, such as 2147483648, is an
// error naming the column, so the cast at the end never cuts a number.
Result<std::optional<std::int32_t>> optional_i32(const sqlite::Statement& row, int index) {
  VELTRANE_ASSIGN(const auto value, row.read<std::optional<std::int64_t>>(index));
  if (!value) return std::optional<std::int32_t>();
  if (*value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return unexpected(
        AppError(DatabaseError{0, "column " + std::to_string(index) + ": integer " +
                                      std::to_string(*value) + " is out of range for i32"}));
  }
  return std::optional<std::int32_t>(static_cast<std::int32_t>(*value));
}

Result<std::string> query_quick_check_text(sqlite::Statement& statement) {
  VELTRANE_ASSIGN(const bool row, statement.step());
  if (!row) return unexpected(AppError(DatabaseError{0, "quick_check returned no row"}));
  return statement.read<std::string>(0);
}

// Only the first row of the pragma's answer is read: the first problem it reports.
Status require_quick_check_ok(sqlite::Connection& connection) {
  VELTRANE_ASSIGN(auto statement, connection.prepare("PRAGMA quick_check"));
  auto answer = query_quick_check_text(statement);
  if (!answer) return unexpected(std::move(answer).error());
  // Any text but "ok" is the problem itself and goes into the message. It becomes an
  // InvalidSource, which is_damaged_hydat counts as damage, while a query that fails keeps its
  // database error and is judged by its code.
  if (answer->compare("ok") == 0) return Ok{};
  return unexpected(AppError::invalid_source("HYDAT integrity check failed: " + *answer));
}

Result<std::int64_t> query_integrity_table_count(sqlite::Statement& statement,
                                                 std::string_view table) {
  // One prepared statement serves several tables in turn, and SQLite refuses a new binding on a
  // statement that has been stepped until it is reset.
  statement.reset();
  VELTRANE_TRY(statement.bind_text(1, table));
  VELTRANE_ASSIGN(const bool row, statement.step());
  if (!row) return unexpected(AppError(DatabaseError{0, "the table count returned no row"}));
  return statement.read<std::int64_t>(0);
}

// Each of `tables` must count `expected` by `count`, or the archive is refused: "HYDAT table
// <name> <fault>".
Status require_table_counts(sqlite::Statement& count, std::span<const std::string_view> tables,
                            std::int64_t expected, std::string_view fault) {
  for (const std::string_view table : tables) {
    VELTRANE_ASSIGN(const std::int64_t found, query_integrity_table_count(count, table));
    if (found != expected)
      return unexpected(
          AppError::invalid_source("HYDAT table " + std::string(table) + " " + std::string(fault)));
  }
  return Ok{};
}

// The query counts entries of a name that are not ordinary tables, hence the expected 0. A name
// that does not occur also counts 0 and passes.
Status require_plain_tables(sqlite::Connection& connection) {
  VELTRANE_ASSIGN(auto count, connection.prepare(kNotPlainTableSql));
  return require_table_counts(count, kQueriedTables, 0, "is not a plain table");
}

Result<std::optional<std::string>> query_release(const fs::path& archive) {
  VELTRANE_ASSIGN(auto connection, sqlite::open_foreign_read_only(archive));
  VELTRANE_ASSIGN(auto exists, connection.prepare(kTableCountSql));
  VELTRANE_ASSIGN(const std::int64_t tables, query_integrity_table_count(exists, kVersionTable));
  VELTRANE_ASSIGN(auto not_plain, connection.prepare(kNotPlainTableSql));
  VELTRANE_ASSIGN(const std::int64_t others, query_integrity_table_count(not_plain, kVersionTable));
  // Both counts are taken before the SELECT is prepared, so a view named VERSION is never queried.
  // An archive without such a table, or without a text date in it, has no known release, which is
  // not an error.
  if (tables != 1 || others != 0) return std::optional<std::string>();
  VELTRANE_ASSIGN(auto statement, connection.prepare(kVersionDateSql));
  VELTRANE_ASSIGN(const bool row, statement.step());
  if (!row) return std::optional<std::string>();
  VELTRANE_ASSIGN(const auto date, statement.read<std::string>(0));
  return release_from_date(date);
}

}  // namespace

// A failure to open or query the archive is dropped here: the caller sees the same absent value as
// for an archive without a date.
std::optional<std::string> hydat_release_in(const fs::path& archive) {
  auto release = query_release(archive);
  if (!release) return std::nullopt;
  return std::move(release).value();
}

// The recorded path counts only while a regular file stands there, so a status that has outlived
// its file leads to no path.
std::optional<fs::path> stored_database_file(const HydatStatus& status) {
  if (!status.database_path) return std::nullopt;
  fs::path stored(*status.database_path);
  std::error_code ec;
  // is_regular_file follows links; a path that cannot be examined counts as missing.
  if (!fs::is_regular_file(stored, ec) || ec) return std::nullopt;
  return stored;
}

Result<fs::path> resolve_hydat_path(const HydatStatus& status, const fs::path& hydat_dir) {
  // The recorded file wins over the one in the folder, which serves when nothing is recorded or
  // the recorded file is gone. Only presence is checked here, not content.
  if (auto stored = stored_database_file(status)) return *stored;
  fs::path installed = hydat_dir / kHydatFileName;
  std::error_code ec;
  if (fs::exists(installed, ec) && !ec) return installed;
  return unexpected(AppError::hydat_not_installed());
}

Result<StationCoverage> hydat_station_coverage(const fs::path& archive,
                                               std::string_view station_number) {
  VELTRANE_ASSIGN(auto connection, sqlite::open_foreign_read_only(archive));
  VELTRANE_ASSIGN(auto statement, connection.prepare(kCoverageSql));
  // The query uses the canonical form of the number, while the reply carries the text the caller
  // gave.
  VELTRANE_TRY(statement.bind_text(1, canonical_station_number(station_number)));
  StationCoverage coverage;
  coverage.station_number = std::string(station_number);
  while (true) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) break;
    VELTRANE_ASSIGN(const auto data_type, statement.read<std::string>(0));
    VELTRANE_ASSIGN(const auto year_from, optional_i32(statement, 1));
    VELTRANE_ASSIGN(const auto year_to, optional_i32(statement, 2));
    VELTRANE_ASSIGN(const auto record_length, optional_i32(statement, 3));
    // MIN, MAX and SUM give NULL when a group holds nothing but NULL. Such a type is skipped and
    // its field left untouched, as for a type without rows.
    if (!year_from || !year_to || !record_length) continue;
    const CoverageSpan span{*year_from, *year_to, *record_length};
    // Grouping by type gives one row per type, so neither assignment replaces an earlier span.
    if (data_type == "Q") coverage.discharge = span;
    if (data_type == "H") coverage.level = span;
  }
  return coverage;
}

// The argument whose changes only how the file is opened; the checks are the same for both. The
// page check comes first, so the table queries run on a file whose structure has passed it.
Status check_hydat_integrity(const fs::path& database, CheckedFile whose) {
  VELTRANE_ASSIGN(auto connection, whose == CheckedFile::staged
                                       ? sqlite::open_foreign_immutable(database)
                                       : sqlite::open_foreign_read_only(database));
  VELTRANE_TRY(require_quick_check_ok(connection));
  VELTRANE_ASSIGN(auto count, connection.prepare(kTableCountSql));
  VELTRANE_TRY(require_table_counts(count, kRequiredTables, 1, "is missing"));
  return require_plain_tables(connection);
}

// Damage shows in two ways: a check refused the content, or SQLite failed with a code that its
// layer counts as damage. An I/O error is neither, so it gives false.
bool is_damaged_hydat(const AppError& error) {
  if (error.is<AppError::InvalidSource>()) return true;
  const auto* database = error.get<DatabaseError>();
  return database && sqlite::is_damaged_file(database->code);
}

Result<std::string> hydat_file_sha256(const fs::path& file) {
  auto digest = digest::file_sha256_hex(file);
  if (digest) return std::move(digest).value();
  // A failure of the system reads as its own description, like every other file failure here.
  if (digest.error().code != 0) return unexpected(AppError::io_from_errno(digest.error().code));
  // Code 0 means there is no system error number to describe, so the message of the digest is
  // kept.
  return unexpected(AppError(IoError{0, std::move(digest.error().message)}));
}

Result<ValidatedHydat> validate_hydat_file(const fs::path& database, CheckedFile whose) {
  // Checked before hashing, so that a refused archive does not cost a read of the whole file for
  // its digest.
  VELTRANE_TRY(check_hydat_integrity(database, whose));
  VELTRANE_ASSIGN(auto sha256, hydat_file_sha256(database));
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(database, ec);
  if (ec) return unexpected(AppError::io_from_errno(ec.value()));
  return ValidatedHydat{std::move(sha256), static_cast<std::uint64_t>(size)};
}

// A finished installation is validated in full before it is reported, so this call hashes the
// whole archive. A file that fails gives its error and not an absent status. The release date is
// the caller's and is not compared with the archive.
Result<std::optional<HydatStatus>> detect_installed_hydat(
    const fs::path& hydat_dir, const std::optional<std::string>& release_date) {
  const fs::path target = hydat_dir / kHydatFileName;
  std::error_code ec;
  if (!fs::exists(target, ec) || ec) return std::optional<HydatStatus>();
  // A staged file beside it marks an installation that has not finished.
  if (fs::exists(hydat_dir / kStagedHydatFileName, ec) && !ec) return std::optional<HydatStatus>();
  VELTRANE_ASSIGN(auto validated, validate_hydat_file(target));
  return std::optional<HydatStatus>(HydatStatus{.installed = true,
                                                .database_path = text::path_text(target),
                                                .release_date = release_date,
                                                .sha256 = std::move(validated.sha256),
                                                .size_bytes = validated.size_bytes});
}

}  // namespace veltrane::hydat
