// The synchronous HYDAT commands against a real cache and a temporary HYDAT folder: the whole
// decision table of `hydat_status`, the lookup of the installed archive, `station_coverage`, and a
// cache locked by another connection.

#include "commands/hydat_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "hydat/archive.hpp"
#include "platform/text/unicode.hpp"
#include "storage/hydat_status_store.hpp"
#include "support/hydat_fixture.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::HydatFixture;
using test_support::TestCache;

// The clock is fixed so that the time a command stores is known in advance: it reads back as
// 2025-06-15T12:00:00+00:00, the text the table test compares with.
const text::Instant kNow = text::Instant(sys_days{year{2025} / June / 15} + hours(12));

enum class Disk { nothing, archive, archive_and_staged, damaged_archive };

class HydatCommandsTest : public ::testing::Test {
 protected:
  HydatCommandsTest() {
    state_.cache_db_path = cache_.path();
    state_.hydat_dir = cache_.folder().path() / "data" / "hydat";
    state_.now = [] { return kNow; };
  }

  fs::path archive() const { return state_.hydat_dir / "Hydat.sqlite3"; }

  // The folder is wiped before anything is written, so a case does not inherit the archive or the
  // staged file of the case before it. The staged file is left empty because its presence alone
  // has to make a whole archive beside it count as unfinished.
  void lay_out(Disk disk) const {
    std::error_code ignored;
    fs::remove_all(state_.hydat_dir, ignored);
    if (disk == Disk::nothing) return;
    HydatFixture fixture;
    fixture.data_range("05BH004", "Q", 1911, 2023, 113);
    if (disk == Disk::damaged_archive) fixture.without("DLY_LEVELS");
    fixture.write(archive());
    if (disk == Disk::archive_and_staged) cache_.folder().write("data/hydat/Hydat.sqlite3.new", "");
  }

  // Without a status the cache is left with no row at all. With one, the row is dated a day before
  // kNow, so that a later write by the command shows in updated_at even when the value stays the
  // same.
  void store(const std::optional<HydatStatus>& status) const {
    cache_.exec("DELETE FROM metadata");
    if (status) {
      ASSERT_TRUE(storage::write_hydat_status(cache_.path(), *status, kNow - days(1)));
    }
  }

  std::vector<std::string> stored_row() const {
    return cache_.rows("SELECT value, updated_at FROM metadata WHERE key = 'hydat_status'");
  }

  // The status the probe finds for the fixture archive.
  HydatStatus found(std::optional<std::string> release) const {
    // Digest and size are read from the file now on disk, so this has to run after lay_out has
    // written the archive of the case.
    return HydatStatus{true, text::path_text(archive()), std::move(release),
                       *hydat::hydat_file_sha256(archive()), fs::file_size(archive())};
  }

  TestCache cache_;
  AppState state_;
};

TEST_F(HydatCommandsTest, HydatStatusFollowsItsDecisionTable) {
  // This file holds six bytes of plain text, which matches the size of 6 in the status built below
  // but is no database. A reply that still calls it installed shows that the stored file is
  // accepted without being opened as an archive.
  const fs::path elsewhere = cache_.folder().write("picked/Hydat.sqlite3", "picked");
  const fs::path vanished = cache_.folder().path() / "gone" / "Hydat.sqlite3";
  const fs::path a_folder = cache_.folder().path() / "a folder";
  fs::create_directories(a_folder);
  auto status = [](bool installed, const fs::path& path) {
    return HydatStatus{installed, path.string(), "20240101", std::string(64, 'c'), 6};
  };
  auto not_installed = [](HydatStatus s) {
    s.installed = false;
    return s;
  };

  struct Case {
    const char* label;
    std::optional<HydatStatus> stored;
    Disk disk;
    // None for the status the probe builds of the folder's archive, with the stored release.
    std::optional<HydatStatus> reply;
    // Whether the command must write the row. A reply equal to what is stored normally needs no
    // write, but a row lacking its file record is rewritten even though the status in it stays.
    bool writes;
  };
  const Case cases[] = {
      {"first start", std::nullopt, Disk::nothing, HydatStatus{}, false},
      {"a file put in by hand", std::nullopt, Disk::archive, std::nullopt, true},
      // A row stored without the file's record gains it; the status itself stays.
      {"the stored file stands: no probe", status(true, elsewhere), Disk::damaged_archive,
       status(true, elsewhere), true},
      {"the stored file was deleted", status(true, vanished), Disk::nothing,
       not_installed(status(true, vanished)), true},
      {"the stored file was deleted, the folder has one", status(true, vanished), Disk::archive,
       std::nullopt, true},
      {"a stored folder is no database", status(true, a_folder), Disk::archive, std::nullopt, true},
      {"a stored folder and an empty HYDAT folder", status(true, a_folder), Disk::nothing,
       not_installed(status(true, a_folder)), true},
      {"an unfinished installation", not_installed(status(true, vanished)),
       Disk::archive_and_staged, not_installed(status(true, vanished)), false},
      {"an unfinished installation after an installed one", status(true, vanished),
       Disk::archive_and_staged, not_installed(status(true, vanished)), true},
      {"not installed and nothing found", not_installed(status(true, elsewhere)), Disk::nothing,
       not_installed(status(true, elsewhere)), false},
  };
  for (const auto& c : cases) {
    store(c.stored);
    lay_out(c.disk);
    const auto before = stored_row();
    // The release survives a change of path: with 20240101 stored for a vanished file and an
    // archive in the folder, the expected status has the folder's path, digest and size but still
    // 20240101. With nothing stored the release is empty.
    const HydatStatus expected =
        c.reply ? *c.reply : found(c.stored ? c.stored->release_date : std::nullopt);
    auto reply = hydat_status(state_);
    ASSERT_TRUE(reply) << c.label << ": " << reply.error().message();
    EXPECT_EQ(*reply, expected) << c.label;
    if (c.writes) {
      EXPECT_EQ(*storage::read_stored_hydat_status(cache_.path()), expected) << c.label;
      EXPECT_EQ(stored_row().at(0).substr(stored_row().at(0).find('|')),
                "|2025-06-15T12:00:00+00:00")
          << c.label;
    } else {
      // The time is compared too, so a rewrite of the same status would fail here. For the first
      // start both lists are empty, meaning no row was created.
      EXPECT_EQ(stored_row(), before) << c.label;
    }
  }
}

TEST_F(HydatCommandsTest, HydatStatusAnswersAFailedProbeAndStoresNothing) {
  lay_out(Disk::damaged_archive);
  auto reply = hydat_status(state_);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(),
            "data source returned an unexpected response: HYDAT table DLY_LEVELS is missing");
  EXPECT_TRUE(stored_row().empty());
}

// Another connection writes in exclusive locking mode, which in WAL mode shuts readers out. Read
// as "nothing stored", the vanished path and an empty folder would answer a not-installed
// status; the locked cache must instead fail the command and keep the row. The cache's wait for
// the lock is short here.
TEST_F(HydatCommandsTest, ALockedCacheFailsHydatStatusAndKeepsTheStoredRow) {
  const HydatStatus kept{true, (cache_.folder().path() / "gone").string(), "20240101",
                         std::string(64, 'd'), 9};
  store(kept);
  lay_out(Disk::nothing);
  const auto before = stored_row();
  state_.cache_busy_timeout = milliseconds(100);
  {
    auto holder = storage::connect_cache(cache_.path());
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(holder->exec("UPDATE metadata SET value = value"));

    auto reply = hydat_status(state_);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "database operation failed: database is locked");
    auto coverage = station_coverage(state_, "05BH004");
    ASSERT_FALSE(coverage);
    EXPECT_EQ(coverage.error().message(), "database operation failed: database is locked");
  }
  EXPECT_EQ(stored_row(), before);
}

TEST_F(HydatCommandsTest, StationCoverageUsesTheFolderArchiveAndRecordsIt) {
  auto none = station_coverage(state_, "05BH004");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "HYDAT is not installed");
  EXPECT_TRUE(stored_row().empty());

  // The digest "ab" and the size 3 do not fit the archive laid out next. They are expected back in
  // the recorded status, which shows that the lookup replaces the path and leaves the rest as
  // stored.
  const HydatStatus stale{true, (cache_.folder().path() / "gone").string(), "20240101", "ab", 3};
  store(stale);
  lay_out(Disk::archive);
  auto coverage = station_coverage(state_, " 05BH004 ");
  ASSERT_TRUE(coverage) << coverage.error().message();
  EXPECT_EQ(*coverage, (StationCoverage{" 05BH004 ", CoverageSpan{1911, 2023, 113}, std::nullopt}));
  HydatStatus recorded = stale;
  recorded.database_path = text::path_text(archive());
  EXPECT_EQ(*storage::read_stored_hydat_status(cache_.path()), recorded);

  // Typed in lower case, the number finds the station and is answered as typed.
  auto typed = station_coverage(state_, "05bh004");
  ASSERT_TRUE(typed) << typed.error().message();
  EXPECT_EQ(*typed, (StationCoverage{"05bh004", CoverageSpan{1911, 2023, 113}, std::nullopt}));

  // Once the status names the archive, the lookup writes nothing.
  const auto before = stored_row();
  // With the clock an hour on, a rewrite of the same status would change updated_at and be seen.
  // Under the old time it would go unnoticed.
  state_.now = [] { return kNow + hours(1); };
  ASSERT_TRUE(station_coverage(state_, "05BH004"));
  EXPECT_EQ(stored_row(), before);
}

TEST_F(HydatCommandsTest, InstalledHydatPathMarksAStatusInstalledAtTheFoundPath) {
  lay_out(Disk::archive);
  HydatStatus status{false, archive().string(), "20240101", "ab", 3};
  // The call changes the status handed to it as well as the cached row: the flag turns true, while
  // release, digest and size stay as passed in, though "ab" and 3 are not the archive's.
  auto path = installed_hydat_path(state_, status);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, archive());
  const HydatStatus expected{true, archive().string(), "20240101", "ab", 3};
  EXPECT_EQ(status, expected);
  EXPECT_EQ(*storage::read_stored_hydat_status(cache_.path()), expected);
}

}  // namespace
}  // namespace veltrane::commands
