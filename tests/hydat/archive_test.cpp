// The installed archive on disk, against HYDAT-shaped files the tests build: finding it, its
// period-of-record query, its integrity check, its hash and the probe of the HYDAT folder.

#include "hydat/archive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "platform/text/unicode.hpp"
#include "support/foreign_limit.hpp"
#include "support/hydat_fixture.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::hydat {
namespace {

namespace fs = std::filesystem;
using test_support::HydatFixture;
using test_support::TempFolder;

// A view whose single row is never ready: its recursion has no end.
constexpr const char* kEndlessRangeView =
    "CREATE VIEW STN_DATA_RANGE AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n)"
    " SELECT 'Q' AS DATA_TYPE, '05BH004' AS STATION_NUMBER, MIN(x) AS YEAR_FROM,"
    " MAX(x) AS YEAR_TO, COUNT(*) AS RECORD_LENGTH FROM n";

// A whole archive without `table`, which `sql` then puts back in its own way.
fs::path archive_replacing(const fs::path& file, std::string_view table, const char* sql) {
  // A failed build records a test failure but still returns the path, so the caller's own checks
  // run on a wrong file and may fail as well. The connection is local and ends before the caller
  // opens the archive.
  HydatFixture().without(table).write(file);
  auto db = sqlite::Connection::open(file);
  if (!db || !db->exec(sql)) ADD_FAILURE() << "cannot build " << file;
  return file;
}

HydatStatus stored_at(const fs::path& path, bool installed = true) {
  HydatStatus status;
  status.installed = installed;
  status.database_path = path.string();
  return status;
}

TEST(PathText, ReplacesEachIllFormedSequenceWithOneReplacementCharacter) {
  struct Case {
    std::string bytes, text;
  };
  // A sequence cut short counts as one error, so E2 82 gives one replacement character. Bytes that
  // cannot begin or continue a valid sequence count singly: the surrogate ED A0 80 gives three,
  // and F4 90 80 80, beyond U+10FFFF, gives four. The literals are split before "b" because a hex
  // escape would take that letter as another digit.
  const Case cases[] = {
      {"/data/hydat/Hydat.sqlite3", "/data/hydat/Hydat.sqlite3"},
      {"/données/Σ/水", "/données/Σ/水"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"a\xE2\x82", "a\uFFFD"},
      {"\xE2\x82"
       "b",
       "\uFFFD"
       "b"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", "\uFFFD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::path_text(fs::path(c.bytes)), c.text) << c.bytes;
}

TEST(ResolveHydatPath, TakesAStoredFileThenTheFolderRule) {
  TempFolder folder;
  const fs::path hydat_dir = folder.path() / "hydat";
  const fs::path elsewhere = folder.write("picked/Hydat.sqlite3", "x");
  const fs::path link = folder.path() / "link.sqlite3";
  // The stored link itself is the expected answer below, not the file it points to.
  fs::create_symlink(elsewhere, link);
  fs::create_directories(folder.path() / "a folder");
  const fs::path installed = hydat_dir / "Hydat.sqlite3";

  struct Case {
    const char* label;
    HydatStatus status;
    bool folder_file;
    std::optional<fs::path> expected;
  };
  // A stored path wins whenever it leads to a file, whatever the installed flag says. A folder or
  // a vanished path does not count, and the archive in the HYDAT folder is then taken if it
  // exists.
  const Case cases[] = {
      {"a stored file", stored_at(elsewhere), true, elsewhere},
      {"a stored file, though not installed", stored_at(elsewhere, false), false, elsewhere},
      {"a link to a file", stored_at(link), false, link},
      {"a stored folder is no archive", stored_at(folder.path() / "a folder"), true, installed},
      {"a stored folder and an empty folder", stored_at(folder.path() / "a folder"), false,
       std::nullopt},
      {"a vanished stored path", stored_at(folder.path() / "gone.sqlite3"), true, installed},
      {"nothing stored", HydatStatus{}, true, installed},
      {"nothing anywhere", HydatStatus{}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // The HYDAT folder is rebuilt for each row, so a file made for one row cannot answer for the
    // next. The stored paths lie outside it and survive. The overload with an error code does not
    // throw on a failed removal.
    fs::remove_all(hydat_dir, ignored);
    if (c.folder_file) folder.write("hydat/Hydat.sqlite3", "y");
    auto resolved = resolve_hydat_path(c.status, hydat_dir);
    if (c.expected) {
      ASSERT_TRUE(resolved) << c.label << ": " << resolved.error().message();
      EXPECT_EQ(*resolved, *c.expected) << c.label;
    } else {
      ASSERT_FALSE(resolved) << c.label;
      EXPECT_EQ(resolved.error().message(), "HYDAT is not installed") << c.label;
    }
  }
}

class HydatStationCoverageTest : public ::testing::Test {
 protected:
  // Runs before each test of this class, on a new folder. The rows are made for the cases below:
  // two Q periods to merge, the types "q" and "QR" that must not count as Q, a NULL last year, a
  // NULL record length, and a first year of 3000000000, too large for 32 bits.
  void SetUp() override {
    HydatFixture()
        .data_range("05BH004", "Q", 1911, 1950, 40)
        .data_range("05BH004", "Q", 1960, 2023, 64)
        .data_range("05BH004", "H", 1975, 2023, 49)
        .data_range("01AD002", "Q", 1926, 2023, 98)
        .data_range("01AD002", "q", 1900, 2024, 1)
        .data_range("01AD002", "QR", 1900, 2024, 1)
        .data_range("08MF005", "H", 1912, nullptr, 5)
        .data_range("08MF005", "Q", 1912, 2023, nullptr)
        .data_range("09ZZ999", "Q", std::int64_t{3000000000}, 2023, 1)
        .write(archive_);
  }

  // Must be declared before archive_, whose initializer reads its path; members are initialized in
  // the order of declaration.
  TempFolder folder_;
  fs::path archive_ = folder_.path() / "Hydat.sqlite3";
};

TEST_F(HydatStationCoverageTest, GivesTheDischargeAndLevelSpansOfAStation) {
  struct Case {
    std::string station;
    std::optional<CoverageSpan> discharge, level;
  };
  // Periods of one type merge into the earliest first year, the latest last year and the sum of
  // the lengths: 1911 to 2023 with 40 + 64 = 104, not the 113 years from end to end, as 1951 to
  // 1959 have no record. A NULL in a row of 08MF005 leaves that span absent instead of failing.
  // The station is matched trimmed and without regard to case.
  const Case cases[] = {
      {"05BH004", CoverageSpan{1911, 2023, 104}, CoverageSpan{1975, 2023, 49}},
      {"01AD002", CoverageSpan{1926, 2023, 98}, std::nullopt},
      {" 01AD002\t", CoverageSpan{1926, 2023, 98}, std::nullopt},
      {"08MF005", std::nullopt, std::nullopt},
      {"01ad002 ", CoverageSpan{1926, 2023, 98}, std::nullopt},
      {"00XX000", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto coverage = hydat_station_coverage(archive_, c.station);
    ASSERT_TRUE(coverage) << c.station << ": " << coverage.error().message();
    // The answer repeats the station text as it was asked, with its blanks and its case.
    EXPECT_EQ(*coverage, (StationCoverage{c.station, c.discharge, c.level})) << c.station;
  }
}

TEST_F(HydatStationCoverageTest, FailsAsADatabaseErrorOnAYearOutOfRangeOrAMissingTable) {
  // The year that does not fit is an error, neither cut down nor treated as an absent span.
  auto overflow = hydat_station_coverage(archive_, "09ZZ999");
  ASSERT_FALSE(overflow);
  EXPECT_TRUE(overflow.error().is<DatabaseError>()) << overflow.error().message();

  const fs::path without = HydatFixture().without("STN_DATA_RANGE").write(folder_.path() / "b");
  auto missing = hydat_station_coverage(without, "05BH004");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "database operation failed: no such table: STN_DATA_RANGE");

  auto absent = hydat_station_coverage(folder_.path() / "none.sqlite3", "05BH004");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is<DatabaseError>());
  // Asking about a missing archive must not leave an empty database behind, which a later look for
  // the file would find.
  EXPECT_FALSE(fs::exists(folder_.path() / "none.sqlite3"));
}

TEST_F(HydatStationCoverageTest, AnEndlessViewStopsWithATooLongErrorAndTheNextQueryAnswers) {
  // Stays in scope to the end of the test, so both queries run while it exists.
  const test_support::ShortForeignLimit limit;
  // The view takes the minimum of an endless recursion, so SQLite stays inside its first step. A
  // limit tested only between rows would not be reached.
  const fs::path endless =
      archive_replacing(folder_.path() / "endless", "STN_DATA_RANGE", kEndlessRangeView);
  auto stopped = hydat_station_coverage(endless, "05BH004");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(),
            "database operation failed: the query took too long and was stopped after 200 ms");

  // The stop must not carry over: a query that follows it still gets its full answer.
  auto answered = hydat_station_coverage(archive_, "05BH004");
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(answered->level, (CoverageSpan{1975, 2023, 49}));
}

TEST(CheckHydatIntegrity, RefusesAViewOrVirtualTableWhereTheQueriesReadATable) {
  TempFolder folder;
  // The names are present in these archives, so looking for a name alone would accept them. The
  // error gives the table in the checker's own spelling, even where the view was created in lower
  // case.
  const struct {
    const char* table;
    const char* sql;
  } cases[] = {
      {"STN_DATA_RANGE", kEndlessRangeView},
      // Names match without regard to case, as they do in the queries.
      {"ANNUAL_STATISTICS", "CREATE VIEW annual_statistics AS SELECT * FROM STATIONS"},
      {"ANNUAL_INSTANT_PEAKS", "CREATE VIRTUAL TABLE ANNUAL_INSTANT_PEAKS USING fts5(PEAK)"},
  };
  for (const auto& c : cases) {
    const fs::path file = archive_replacing(folder.path() / c.table, c.table, c.sql);
    auto checked = check_hydat_integrity(file);
    ASSERT_FALSE(checked) << c.table;
    EXPECT_EQ(checked.error().message(),
              "data source returned an unexpected response: HYDAT table " + std::string(c.table) +
                  " is not a plain table")
        << c.table;
  }
}

TEST(CheckHydatIntegrity, PassesAWholeArchiveAndNamesTheFirstMissingTable) {
  TempFolder folder;
  struct Case {
    const char* label;
    fs::path file;
    std::string error;  // empty when the check passes
  };
  // The files are written while this array is built, under different names so that they exist
  // together. With two tables gone the error names STATIONS, which shows that the order of the
  // check decides and not the order of removal. SQLite takes an empty file for a database without
  // tables, so that row fails on a table, while plain text fails on the file header.
  const Case cases[] = {
      {"a whole archive", HydatFixture().write(folder.path() / "whole"), ""},
      {"no DLY_LEVELS", HydatFixture().without("DLY_LEVELS").write(folder.path() / "levels"),
       "data source returned an unexpected response: HYDAT table DLY_LEVELS is missing"},
      {"neither STATIONS nor DLY_FLOWS",
       HydatFixture().without("DLY_FLOWS").without("STATIONS").write(folder.path() / "two"),
       "data source returned an unexpected response: HYDAT table STATIONS is missing"},
      {"an empty file", folder.write("empty", ""),
       "data source returned an unexpected response: HYDAT table STATIONS is missing"},
      {"plain text", folder.write("text", std::string(4096, 't')),
       "database operation failed: file is not a database"},
  };
  for (const auto& c : cases) {
    auto checked = check_hydat_integrity(c.file);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.label << ": " << checked.error().message();
    } else {
      ASSERT_FALSE(checked) << c.label;
      EXPECT_EQ(checked.error().message(), c.error) << c.label;
    }
  }
}

TEST(CheckHydatIntegrity, CountsOnlyTablesAndCreatesNoFile) {
  TempFolder folder;
  const fs::path file = HydatFixture().without("DLY_FLOWS").write(folder.path() / "view");
  {
    // The block closes this connection before the check opens the file.
    auto db = sqlite::Connection::open(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE VIEW DLY_FLOWS AS SELECT * FROM DLY_LEVELS"));
  }
  // A view called DLY_FLOWS is reported as missing, whereas a view called STN_DATA_RANGE is
  // reported as not a plain table.
  auto checked = check_hydat_integrity(file);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(),
            "data source returned an unexpected response: HYDAT table DLY_FLOWS is missing");

  auto missing = check_hydat_integrity(folder.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<DatabaseError>());
  EXPECT_FALSE(fs::exists(folder.path() / "none"));
}

// A staged copy of a WAL database is checked without a -wal or -shm left beside it, which the
// rename into place would leave behind.
TEST(CheckHydatIntegrity, AStagedWalDatabaseLeavesNothingBesideIt) {
  TempFolder folder;
  const fs::path file = HydatFixture().write(folder.path() / "Hydat.sqlite3.new");
  {
    // The journal mode is stored in the database file and outlives this connection. Closing the
    // last connection removes the -wal file, so the test starts from a lone database file.
    auto db = sqlite::Connection::open(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL"));
  }
  // Without this the checks at the end could fail over a file that the setup left behind.
  ASSERT_FALSE(fs::exists(file.string() + "-wal"));
  // Even a reader of a WAL database normally makes both side files, so the staged mode has to be
  // asked for.
  const auto checked = check_hydat_integrity(file, CheckedFile::staged);
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
  EXPECT_FALSE(fs::exists(file.string() + "-shm"));
}

TEST(HydatFileSha256, HashesTheWholeFileInBlocks) {
  TempFolder folder;
  struct Case {
    std::string content, digest;
  };
  // The empty file is a valid input with a digest of its own. The last row needs a third read that
  // returns a single byte, so a loop that hashed only full blocks, or hashed a whole buffer after
  // a short read, would give another digest.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two whole blocks of 1 MiB and one byte more.
      {std::string(2 * 1024 * 1024 + 1, 'a'),
       "16a429a1e5162fcf59e3079724763e9afafcef1e2c7f862571e9267b3d959113"},
  };
  for (const auto& c : cases) {
    auto digest = hydat_file_sha256(folder.write("file", c.content));
    ASSERT_TRUE(digest) << digest.error().message();
    // A mismatch prints the size, as the content can be over 2 MiB.
    EXPECT_EQ(*digest, c.digest) << c.content.size();
  }
  auto missing = hydat_file_sha256(folder.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "file operation failed: No such file or directory");
}

TEST(DetectInstalledHydat, FindsOnlyAFinishedArchive) {
  TempFolder folder;
  const fs::path dir = folder.path() / "hydat";

  // The result has two layers: an error when the probe fails, and an empty optional when it finds
  // no finished archive. A missing folder belongs to the second.
  auto no_folder = detect_installed_hydat(dir, "20250101");
  ASSERT_TRUE(no_folder);
  EXPECT_FALSE(*no_folder);

  const fs::path target = HydatFixture().write(dir / "Hydat.sqlite3");
  const auto size = fs::file_size(target);
  auto found = detect_installed_hydat(dir, "20250101");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(*found);
  EXPECT_EQ(**found,
            (HydatStatus{true, target.string(), "20250101", *hydat_file_sha256(target), size}));
  // The release date is the caller's and is passed on as given: without one the status has none,
  // though an archive is found.
  auto undated = detect_installed_hydat(dir, std::nullopt);
  ASSERT_TRUE(undated && *undated);
  EXPECT_EQ((*undated)->release_date, std::nullopt);

  // The archive itself is still whole here. The staged file beside it is enough to make the probe
  // answer that nothing is installed, and its content, which is no database, causes no error.
  folder.write("hydat/Hydat.sqlite3.new", "staged");
  auto unfinished = detect_installed_hydat(dir, "20250101");
  ASSERT_TRUE(unfinished);
  EXPECT_FALSE(*unfinished);

  // The staged file has to go first, or the probe would again find nothing and the damage below
  // would not be reported.
  fs::remove(dir / "Hydat.sqlite3.new");
  HydatFixture().without("DLY_LEVELS").write(target);
  auto damaged = detect_installed_hydat(dir, "20250101");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(),
            "data source returned an unexpected response: HYDAT table DLY_LEVELS is missing");
}

TEST(HydatReleaseIn, ReadsTheNewestDateOfTheVersionTableAsEightDigits) {
  TempFolder folder;
  const fs::path file = folder.path() / "Hydat.sqlite3";
  using Rows = std::vector<test_support::SqlValue>;
  struct Case {
    const char* name;
    Rows dates;
    std::optional<std::string> release;
  };
  // The two hyphenated forms and the bare eight digits come out alike, without the time and
  // offset. A text of another form gives nullopt and is not cut to fit: "202610150" does not
  // become "20261015". In the row with several dates the newest is written last.
  const Case cases[] = {
      {"a date and time with its offset", {std::string("2026-10-15 00:00:00-07:00")}, "20261015"},
      {"a date alone", {std::string("2026-10-15")}, "20261015"},
      {"eight digits", {std::string("20261015")}, "20261015"},
      {"the newest of several", {std::string("2026-01-16"), std::string("2026-10-15")}, "20261015"},
      {"no row", {}, std::nullopt},
      {"a date of another form", {std::string("15/10/2026")}, std::nullopt},
      {"nine digits", {std::string("202610150")}, std::nullopt},
      {"a month that is no number", {std::string("2026-Oc-15")}, std::nullopt},
      {"NULL", {nullptr}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HydatFixture fixture;
    for (const auto& date : c.dates)
      fixture.row("VERSION", {{"Version", std::string("1.0")}, {"Date", date}});
    // Writes over the file of the row before, so the dates of earlier rows do not count. With no
    // dates the VERSION table gets no rows from this test.
    fixture.write(file);
    EXPECT_EQ(hydat_release_in(file), c.release);
  }
  // Without the table, as a view or with no file, the archive tells no release.
  HydatFixture().without("VERSION").write(file);
  EXPECT_EQ(hydat_release_in(file), std::nullopt);
  // The view would yield a well-formed date if it were read, so the empty answer shows that a view
  // is not accepted.
  archive_replacing(file, "VERSION", "CREATE VIEW VERSION AS SELECT '2026-10-15' AS Date");
  EXPECT_EQ(hydat_release_in(file), std::nullopt);
  // The function returns a plain optional, so a file that is not there looks the same to the
  // caller as an archive without a date.
  EXPECT_EQ(hydat_release_in(folder.path() / "missing.sqlite3"), std::nullopt);
}

}  // namespace
}  // namespace veltrane::hydat
