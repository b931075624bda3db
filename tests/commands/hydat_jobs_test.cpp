// The HYDAT job commands against the fake HYDAT server and a real cache: installing the newest
// release, the decision table of `ensure_latest_hydat`, and importing picked files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands/hydat_commands.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "hydat/archive.hpp"
#include "hydat/install.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/unicode.hpp"
#include "storage/hydat_status_store.hpp"
#include "support/fake_services.hpp"
#include "support/hydat_fixture.hpp"
#include "support/recording_host.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

namespace fs = std::filesystem;
using test_support::HydatFixture;
using test_support::progress;

constexpr std::string_view kJob = "hydat-job";
const std::string kLatest(fake::HydatServer::kDefaultRelease);

// A file that cannot be opened reads as an empty string rather than an error, so a comparison with
// real content fails when the file is missing.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HydatJobs : public ::testing::Test {
 protected:
  // The state is built from upstream_ and cache_, so those two members must stay declared before
  // state_; members are constructed in that order and destroyed in reverse.
  HydatJobs()
      : state_(test_support::fake_state(upstream_, cache_.path(),
                                        test_support::instant("2025-06-15T12:00:00Z"))) {
    state_.hydat_dir = cache_.folder().path() / "data" / "hydat";
    state_.sleep = [](std::chrono::milliseconds) {};
  }

  fs::path target() const { return state_.hydat_dir / "Hydat.sqlite3"; }

  HydatStatus stored() const { return storage::read_stored_hydat_status(cache_.path()).value(); }

  void store(const HydatStatus& status) const {
    ASSERT_TRUE(storage::write_hydat_status(cache_.path(), status, state_.now()));
  }

  // A finished archive in the HYDAT folder, recorded as installed under `release`.
  HydatStatus install_local(std::optional<std::string> release, HydatFixture fixture = {}) const {
    // Puts the file on disk and builds its status, but leaves the cache alone; a caller that wants
    // it recorded passes the result to store. The outer result tells a failed probe, the inner one
    // an absent archive, and either yields a default status here.
    fixture.write(target());
    auto found = hydat::detect_installed_hydat(state_.hydat_dir, release);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : HydatStatus{};
  }

  std::size_t archive_requests() const {
    std::size_t count = 0;
    // Counts requests for release archives and leaves out the listing page, so 0 proves that no
    // archive was asked for and 1 that there was a single download.
    for (const auto& request : upstream_.requests())
      count += request.path.ends_with(".zip");
    return count;
  }

  fake::FakeUpstream upstream_;
  test_support::TestCache cache_;
  AppState state_;
  test_support::RecordingHost host_;
};

TEST_F(HydatJobs, InstallLatestHydatInstallsStoresAndReportsReady) {
  const auto status = install_latest_hydat(state_, host_, kJob);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->release_date, kLatest);
  EXPECT_EQ(status->database_path, text::path_text(target()));
  EXPECT_EQ(status->size_bytes, fs::file_size(target()));
  EXPECT_EQ(stored(), *status);
  EXPECT_EQ(test_support::phases(host_.lines()),
            (std::vector<std::string>{"download", "extract", "validate", "install", "complete"}));
  const std::string size = std::to_string(*status->size_bytes);
  EXPECT_EQ(host_.lines().back(),
            progress(kJob, "complete", *status->size_bytes, size, "HYDAT is ready"));
  EXPECT_EQ(upstream_.requests().front().target, "/cmc/hydrometrics/www/");
}

TEST_F(HydatJobs, EnsureLatestHydatKeepsAdoptsOrInstalls) {
  // With current the stored status is kept and nothing is downloaded; adopted also downloads
  // nothing but gives a file found on disk the latest release date; installed fetches the archive
  // once and replaces whatever was there.
  enum class Outcome { current, adopted, installed };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"current", [&] { store(install_local(kLatest)); }, Outcome::current},
      {"other release", [&] { store(install_local("20231017")); }, Outcome::installed},
      {"current but the file is gone",
       [&] {
         // Order matters here: the status is stored while the file exists and the file goes
         // afterwards, leaving a row that claims the latest release for a missing archive. A
         // matching release alone must not count as current.
         store(install_local(kLatest));
         fs::remove(target());
       },
       Outcome::installed},
      {"detected on disk", [&] { install_local(std::nullopt); }, Outcome::adopted},
      {"on disk beside an unfinished installation",
       [&] {
         // The archive is whole and would be adopted by itself; the empty staged file beside it
         // must turn the outcome into a fresh download.
         install_local(std::nullopt);
         std::ofstream(state_.hydat_dir / "Hydat.sqlite3.new") << "";
       },
       Outcome::installed},
      {"corrupt on disk",
       [&] {
         fs::create_directories(state_.hydat_dir);
         std::ofstream(target()) << "not a database at all";
       },
       Outcome::installed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_.hydat_dir);
    cache_.exec("DELETE FROM metadata");
    c.arrange();
    const HydatStatus before = stored();
    host_.clear();
    upstream_.clear_requests();

    const auto status = ensure_latest_hydat(state_, host_, kJob);
    ASSERT_TRUE(status) << status.error().message();
    const auto events = host_.lines();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(),
              progress(kJob, "check", 0, "null", "Checking the current HYDAT release"));
    const std::string size = std::to_string(status->size_bytes.value_or(0));
    switch (c.outcome) {
      case Outcome::current:
        EXPECT_EQ(*status, before);
        EXPECT_EQ(events.back(),
                  progress(kJob, "complete", 1, "1", "HYDAT " + kLatest + " is current"));
        EXPECT_EQ(archive_requests(), 0u);
        break;
      case Outcome::adopted:
        EXPECT_EQ(status->release_date, kLatest);
        EXPECT_EQ(stored(), *status);
        EXPECT_EQ(events.back(), progress(kJob, "complete", *status->size_bytes, size,
                                          "HYDAT " + kLatest + " is ready"));
        EXPECT_EQ(archive_requests(), 0u);
        break;
      case Outcome::installed:
        EXPECT_EQ(status->release_date, kLatest);
        EXPECT_EQ(stored(), *status);
        EXPECT_TRUE(hydat::check_hydat_integrity(target()));
        // A staged file left behind would mark the new archive as an unfinished installation, so
        // it has to be gone, including the one a case lays down beforehand.
        EXPECT_FALSE(fs::exists(state_.hydat_dir / "Hydat.sqlite3.new"));
        EXPECT_EQ(events.back(),
                  progress(kJob, "complete", *status->size_bytes, size, "HYDAT is ready"));
        EXPECT_EQ(archive_requests(), 1u);
        break;
    }
  }
}

// Only a file that is itself bad is installed over; one that is locked by another program
// now ends the command and stays as it is.
TEST_F(HydatJobs, EnsureLatestHydatInstallsOverOnlyADamagedFile) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;  // empty: a fresh release is installed over the file
  };
  // Declared outside the cases because the lock has to outlast arrange and still be held while the
  // command runs.
  std::optional<sqlite::Connection> holder;
  const auto write_fixture = [&](HydatFixture fixture) {
    fs::create_directories(state_.hydat_dir);
    fixture.write(target());
  };
  const std::vector<Case> cases = {
      {"no database at all",
       [&] {
         fs::create_directories(state_.hydat_dir);
         std::ofstream(target()) << "not a database at all";
       },
       ""},
      {"a required table is missing", [&] { write_fixture(HydatFixture().without("STATIONS")); },
       ""},
      {"locked by another program",
       [&] {
         write_fixture(HydatFixture());
         holder = sqlite::Connection::open(target()).value();
         // The transaction stays open with no commit, so the command finds the database locked.
         // Being whole, the file must not be replaced on account of that error.
         ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
       },
       "database operation failed: database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_.hydat_dir);
    cache_.exec("DELETE FROM metadata");
    c.arrange();
    const std::string before = read_file(target());
    upstream_.clear_requests();

    const auto status = ensure_latest_hydat(state_, host_, kJob);
    if (c.error.empty()) {
      ASSERT_TRUE(status) << status.error().message();
      EXPECT_TRUE(hydat::check_hydat_integrity(target()));
      EXPECT_EQ(archive_requests(), 1u);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().message(), c.error);
      EXPECT_EQ(archive_requests(), 0u);
      EXPECT_EQ(read_file(target()), before);
      EXPECT_EQ(stored(), HydatStatus{});
    }
    // Closing the connection ends its transaction, so the lock is gone before the folder is
    // cleared for another case.
    holder.reset();
  }
}

TEST_F(HydatJobs, ACorruptReleaseLeavesThePreviousDatabaseAndStatus) {
  const HydatStatus previous = install_local("20231017");
  store(previous);
  const std::string bytes = read_file(target());
  struct Case {
    std::string name;
    std::string archive;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no database", fake::make_zip({{"README.txt", "x"}}),
       "data source returned an unexpected response: the archive did not contain a SQLite "
       "database"},
      {"damaged database", fake::make_zip({{"Hydat.sqlite3", "plain text"}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps the release name but hands out the archive of the case. The command
    // therefore gets as far as the downloaded content and fails there rather than at the listing.
    upstream_.hydat().set_release(kLatest, c.archive);
    const auto status = install_latest_hydat(state_, host_, kJob);
    ASSERT_FALSE(status);
    if (!c.error.empty()) {
      EXPECT_EQ(status.error().message(), c.error);
    }
    EXPECT_EQ(read_file(target()), bytes);
    EXPECT_EQ(stored(), previous);
    // Neither the partial download nor the staged database may stay, since a leftover
    // Hydat.sqlite3.new makes a good archive count as an unfinished installation.
    EXPECT_FALSE(fs::exists(state_.hydat_dir / ("Hydat_sqlite3_" + kLatest + ".zip.download")));
    EXPECT_FALSE(fs::exists(state_.hydat_dir / "Hydat.sqlite3.new"));
  }
}

TEST_F(HydatJobs, ImportHydatInstallsAZipOrADatabaseFile) {
  const fs::path picked = cache_.folder().path() / "picked";
  HydatFixture fixture;
  fixture.data_range("05BH004", "Q", 1911, 2023, 113);
  // Two dates compete in this path: the folder says 20230101 and the file name 20240417. The case
  // below expects 20230101, so here the folder's date wins.
  const fs::path database = fixture.write(picked / "20230101" / "Hydat_20240417.sqlite3");
  const std::string database_bytes = read_file(database);
  // The extension is in capitals, and the database lies in a subfolder after an unrelated entry,
  // so neither the letter case nor the position in the archive may matter.
  std::ofstream(picked / "HYDAT_20240717.ZIP", std::ios::binary)
      << fake::make_zip({{"notes.txt", "x"}, {"data/Hydat.sqlite3", database_bytes}});
  fixture.write(picked / "no-date.sqlite3");

  struct Case {
    fs::path source;
    std::optional<std::string> release;
  };
  // The order matters: the last case imports the installed file onto itself, and that file exists
  // because the cases before it put it there.
  const std::vector<Case> cases = {
      {picked / "HYDAT_20240717.ZIP", "20240717"},
      {database, "20230101"},
      {picked / "no-date.sqlite3", std::nullopt},
      {target(), std::nullopt},  // the installed file itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.string());
    host_.clear();
    const auto status = import_hydat(state_, host_, c.source.string(), kJob);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->release_date, c.release);
    EXPECT_EQ(read_file(target()), database_bytes);
    EXPECT_EQ(status->size_bytes, database_bytes.size());
    EXPECT_EQ(stored(), *status);
    EXPECT_FALSE(fs::exists(state_.hydat_dir / "Hydat.sqlite3.new"));
    EXPECT_FALSE(fs::exists(state_.hydat_dir / "Hydat.sqlite3.backup"));
    const std::string size = std::to_string(database_bytes.size());
    EXPECT_EQ(host_.lines(),
              std::vector<std::string>{progress(kJob, "complete", database_bytes.size(), size,
                                                "HYDAT import complete")});
  }
}

TEST_F(HydatJobs, AFailedImportLeavesEverythingAsItWas) {
  const HydatStatus previous = install_local("20231017");
  store(previous);
  const std::string bytes = read_file(target());
  const fs::path picked = cache_.folder().path() / "picked";
  fs::create_directories(picked);
  // The name contains .zip but ends in .bak. The expected error is the database's, not the
  // archive's, so .zip in the middle of a name must not make the file an archive.
  std::ofstream(picked / "notes.zip.bak") << "not a database";
  std::ofstream(picked / "empty.zip", std::ios::binary) << fake::make_zip({{"a.txt", "x"}});
  HydatFixture().without("DLY_FLOWS").write(picked / "partial.sqlite3");
  // Four MiB of zeros, deflated to a few KiB, on a disk with one MiB beyond the margin.
  std::ofstream(picked / "bomb.zip", std::ios::binary)
      << fake::make_zip({{"Hydat.sqlite3", std::string(4 << 20, '\0')}});
  // Free space is the margin plus 1 MiB while the extracted file takes 4 MiB on top of the margin,
  // so the import falls short by 3 MiB. The 72 MB and 68 MB in the message both include the
  // margin.
  state_.free_space = [](const fs::path&) -> Result<std::uint64_t> {
    return kDiskMargin + (1 << 20);
  };
  const std::string missing = (picked / "missing.sqlite3").string();
  const std::string pipe = (picked / "pipe.zip").string();
  // Opening a named pipe for reading normally blocks until a writer comes. The import must
  // therefore look at the kind of file first, or this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  const std::vector<std::pair<fs::path, std::string>> cases = {
      {picked / "notes.zip.bak", "database operation failed: file is not a database"},
      {picked / "empty.zip",
       "data source returned an unexpected response: the archive did not contain a SQLite "
       "database"},
      {picked / "partial.sqlite3",
       "data source returned an unexpected response: HYDAT table DLY_FLOWS is missing"},
      {missing, "invalid input: " + missing + " does not exist"},
      {pipe, "invalid input: " + pipe + " is not a regular file"},
      {picked / "bomb.zip",
       "archive operation failed: not enough room on the disk to extract the HYDAT database: it "
       "needs 72 MB and 68 MB are free"},
  };
  for (const auto& [source, error] : cases) {
    SCOPED_TRACE(source.string());
    const auto status = import_hydat(state_, host_, source.string(), kJob);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), error);
    EXPECT_EQ(read_file(target()), bytes);
    EXPECT_EQ(stored(), previous);
    EXPECT_FALSE(fs::exists(state_.hydat_dir / "Hydat.sqlite3.new"));
  }
  // Nothing of the failures stands in the way of the next import.
  const fs::path good = HydatFixture().write(picked / "good.sqlite3");
  EXPECT_TRUE(import_hydat(state_, host_, good.string(), kJob));
}

TEST_F(HydatJobs, ImportFailsAtOnceWhileAnInstallRuns) {
  const fs::path picked = HydatFixture().write(cache_.folder().path() / "picked.sqlite3");
  std::optional<std::string> during;
  host_.on_emit = [&](const std::string& payload) {
    // The guard on during lets the second import run once, at the first event of the download
    // phase, however many of those follow.
    if (during || payload.find("\"download\"") == std::string::npos) return;
    // From another thread, as the main thread would while the job runs on its worker.
    auto import = std::async(std::launch::async, [&] {
      test_support::RecordingHost quiet;
      return import_hydat(state_, quiet, picked.string(), "import-job");
    });
    // Waiting here holds up the install itself. An import that queued for its turn would never
    // return, so the test gets past this point only if the import is refused without waiting.
    const auto result = import.get();
    during = result ? std::string("success") : result.error().message();
  };
  const auto installed = install_latest_hydat(state_, host_, kJob);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(during, "invalid input: another HYDAT installation or import is running");
  // The callback refers to local variables of this test, so it is removed once they have served.
  // The import after it shows that the refusal ended with the install.
  host_.on_emit = nullptr;
  EXPECT_TRUE(import_hydat(state_, host_, picked.string(), kJob));
}

// Another release than the plain fixture, and larger, as a newer HYDAT is.
HydatFixture newer_release() {
  HydatFixture fixture;
  // The loop adds 300 one-year ranges, 1900 to 2199, which makes the file differ from the plain
  // fixture in size as well as in content.
  for (int year = 1900; year < 2200; ++year)
    fixture.data_range("05BH004", "Q", year, year, 1);
  return fixture;
}

std::string integrity_check(const fs::path& file) {
  auto db = sqlite::Connection::open(file, {.mode = sqlite::OpenMode::read_only});
  if (!db) return db.error().message;
  auto answer = db->pragma("integrity_check");
  if (!answer || !*answer) return "no answer";
  return **answer;
}

TEST_F(HydatJobs, ImportingTheFolderOwnFilesNeverLosesThem) {
  install_local("20231017");
  const std::string newer = read_file(newer_release().write(cache_.folder().path() / "newer"));
  // These are the names the installation uses for its own staged file and backup, so an import
  // that cleared them first would destroy the file it was asked to read.
  for (const char* name : {"Hydat.sqlite3.new", "Hydat.sqlite3.backup"}) {
    SCOPED_TRACE(name);
    const fs::path picked = state_.hydat_dir / name;
    std::ofstream(picked, std::ios::binary) << newer;
    const auto status = import_hydat(state_, host_, picked.string(), kJob);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(read_file(target()), newer);
    EXPECT_EQ(status->sha256, hydat::hydat_file_sha256(target()).value());
    // The plain fixture goes back in place for the next name. With the newer file still installed,
    // the byte comparison would hold even if the import did nothing.
    install_local("20231017");
  }

  // A picked staged file that fails its check stays as it was.
  const fs::path staged = state_.hydat_dir / "Hydat.sqlite3.new";
  std::ofstream(staged, std::ios::binary) << "not a database";
  ASSERT_FALSE(import_hydat(state_, host_, staged.string(), kJob));
  EXPECT_EQ(read_file(staged), "not a database");
}

// A crash at any moment of an installation: the swap run up to a step, then a new start.
TEST_F(HydatJobs, AnInstallationCutOffAtAnyMomentLeavesAnArchiveAndItsTrueDigest) {
  const fs::path staged = state_.hydat_dir / "Hydat.sqlite3.new";
  const fs::path backup = state_.hydat_dir / "Hydat.sqlite3.backup";
  const struct {
    const char* label;
    std::optional<hydat::SwapStep> stop;
    bool old_swap;  // the two renames of an older version, cut off between them
    bool installed_newer;
  } cases[] = {
      {"before the link", hydat::SwapStep::link_backup, false, false},
      {"before the rename", hydat::SwapStep::replace_target, false, false},
      {"before the backup goes", hydat::SwapStep::remove_backup, false, true},
      {"after the swap, before the store", std::nullopt, false, true},
      {"between an older version's renames", std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    fs::remove(backup, ignored);
    const HydatStatus previous = install_local("20231017");
    // Stored by store_hydat_status and not by the fixture's store, which writes the status without
    // a record of the file.
    ASSERT_TRUE(store_hydat_status(state_, previous));
    newer_release().write(staged);
    const std::string newer_sha = hydat::hydat_file_sha256(staged).value();
    if (c.old_swap) {
      // After this single rename the target is missing and the old archive exists only as the
      // backup, so the restore has to bring it back.
      fs::rename(target(), backup);
    } else {
      // The callback answers false at the step to stop before. An empty stop is unequal to any
      // step, so in that case the swap runs through.
      const auto swapped = hydat::swap_in_hydat_database(
          staged, target(), [&c](hydat::SwapStep step) { return step != c.stop; });
      // A cut-off swap reports failure even when the new file is already in place, as in the case
      // before the backup goes.
      EXPECT_EQ(swapped.has_value(), !c.stop);
    }

    // Comes before the status is asked for, as in a new start: hydat_status would otherwise find
    // no target in the case of the two renames.
    ASSERT_TRUE(hydat::restore_hydat_backup(state_.hydat_dir));
    EXPECT_EQ(integrity_check(target()), "ok");
    const auto status = hydat_status(state_);
    ASSERT_TRUE(status) << status.error().message();
    // The digest must be that of the file in place, although the cached row still describes the
    // previous file when the swap got through.
    EXPECT_EQ(status->sha256, hydat::hydat_file_sha256(target()).value());
    EXPECT_EQ(status->sha256 == newer_sha, c.installed_newer);
    // Another file than the stored one does not keep the stored release.
    EXPECT_EQ(status->release_date,
              c.installed_newer ? std::nullopt : std::optional<std::string>("20231017"));
    EXPECT_EQ(stored(), *status);
    fs::remove(staged, ignored);
  }
}

TEST_F(HydatJobs, AStatusStoredWithoutAFileRecordGainsOneWhenItsSizeHolds) {
  const HydatStatus previous = install_local("20231017");
  store(previous);  // as an older version stored it
  // The reply equals the stored status, so what the call adds is the file record alone, and its
  // size is the one on disk.
  const auto kept = hydat_status(state_);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(*kept, previous);
  const auto record = storage::read_stored_hydat_record(cache_.path()).value();
  ASSERT_TRUE(record.stamp);
  EXPECT_EQ(record.stamp->size_bytes, fs::file_size(target()));
}

}  // namespace
}  // namespace veltrane::commands
