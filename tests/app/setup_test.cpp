#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "commands/catalog_commands.hpp"
#include "commands/hydat_commands.hpp"
#include "hydat/archive.hpp"
#include "storage/cache_database.hpp"
#include "storage/cache_recovery.hpp"
#include "storage/cache_schema.hpp"
#include "storage/hydat_status_store.hpp"
#include "storage/publication_log.hpp"
#include "support/files.hpp"
#include "support/hydat_fixture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::app {
namespace {

// Points the application-data folder at a temporary one for the test's lifetime.
class DataHome {
 public:
  explicit DataHome(const std::filesystem::path& path) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~DataHome() {
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(Setup, AFreshDataFolderGetsTheCacheButNoHydatFolder) {
  test_support::TempFolder home("veltrane-setup");
  DataHome data_home(home.path());
  auto state = setup_app_state({});
  ASSERT_TRUE(state) << state.error();
  const auto folder = home.path() / "ca.veltrane.app";
  EXPECT_EQ(state->cache_db_path, folder / "veltrane-cache.sqlite3");
  EXPECT_TRUE(std::filesystem::is_regular_file(state->cache_db_path));
  EXPECT_EQ(state->hydat_dir, folder / "hydat");
  EXPECT_FALSE(std::filesystem::exists(state->hydat_dir));
  ASSERT_TRUE(state->http_client);
  EXPECT_FALSE(state->cancelled_jobs->contains("any"));
  // Its reads keep their connections, for this state alone.
  ASSERT_TRUE(state->cache_connections);
  EXPECT_EQ(storage::cache_file(*state).connections, state->cache_connections);
  // A later start opens the same cache unchanged, with connections of its own.
  auto again = setup_app_state({});
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(again->cache_connections, state->cache_connections);
}

// A kill between an export's two moves left the new data, the older sidecar and the new one's
// twin: the next start moves the twin into place, and its exports record their publications.
TEST(Setup, APublicationAKillInterruptedIsFinishedAtTheNextStart) {
  namespace fs = std::filesystem;
  test_support::TempFolder home("veltrane-setup");
  DataHome data_home(home.path());
  auto first = setup_app_state({});
  ASSERT_TRUE(first) << first.error();
  const fs::path out = home.path() / "out";
  const Publication moves{out / "flows.csv", out / "flows.csv.partial", out / "flows.metadata.json",
                          out / "flows.metadata.json.partial"};
  home.write("out/flows.csv", "the new export\n");
  home.write("out/flows.metadata.json", "{\"older\": true}");
  home.write("out/flows.metadata.json.partial", "{\"newer\": true}");
  const storage::CacheFile cache = storage::cache_file(*first);
  ASSERT_TRUE(storage::record_publication(cache, moves));

  auto next = setup_app_state({});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(test_support::read_file(moves.sidecar), "{\"newer\": true}");
  EXPECT_FALSE(fs::exists(moves.sidecar_twin));
  EXPECT_TRUE(storage::recorded_publications(cache).value().empty());

  const PublicationLog& log = next->export_targets.publications();
  ASSERT_TRUE(log.begin && log.end);
  ASSERT_TRUE(log.begin(moves));
  EXPECT_EQ(storage::recorded_publications(cache).value(), std::vector<Publication>{moves});
  log.end(moves);
  EXPECT_TRUE(storage::recorded_publications(cache).value().empty());
}

namespace fs = std::filesystem;

constexpr std::string_view kReleaseDate = "2025-01-15";
// The release the archive's own version table names, which differs from the stored one so that a
// test tells where a status took its date from.
constexpr std::string_view kArchiveRelease = "20261015";

// Waits for the start's check of the HYDAT archive, when it runs one.
void wait_for_check(const AppState& state) {
  if (state.hydat_checked) state.hydat_checked->wait();
}

// A data folder with an installed HYDAT archive, and a filled cache whose stored status names
// that archive with its release date.
class DamagedStart : public ::testing::Test {
 protected:
  DamagedStart() : data_home_(home_.path()) {
    archive_ = test_support::HydatFixture()
                   .row("STATIONS", {{"STATION_NUMBER", std::string("01AA001")}})
                   .row("VERSION", {{"Version", std::string("1.0")},
                                    {"Date", std::string("2026-10-15 00:00:00-07:00")}})
                   .write(folder() / "hydat" / "Hydat.sqlite3");
    archive_sha256_ = hydat::hydat_file_sha256(archive_).value();
    fill_cache();
  }

  // Starts once to make the cache when there is none, then gives it a station and the status.
  void fill_cache() {
    auto state = setup_app_state({});
    if (!state) ADD_FAILURE() << state.error();
    exec(
        "INSERT INTO stations (station_number, name, province, status, real_time, rhbn, "
        "longitude, latitude) VALUES ('01AA001', 'A', 'NB', 'active', 1, 0, -67.5, 47.2)");
    const HydatStatus stored{true, archive_.string(), std::string(kReleaseDate), archive_sha256_,
                             fs::file_size(archive_)};
    EXPECT_TRUE(storage::write_hydat_status(cache(), stored, system_now()));
  }

  fs::path folder() const { return home_.path() / "ca.veltrane.app"; }
  const fs::path& archive() const { return archive_; }

  test_support::RecordingHost host_;
  fs::path cache() const { return folder() / "veltrane-cache.sqlite3"; }

  void exec(const std::string& sql) const {
    auto connection = storage::connect_cache(cache());
    ASSERT_TRUE(connection) << connection.error().message();
    ASSERT_TRUE(connection->exec(sql));
  }

  // The one entry set aside as damaged, by its dated name.
  fs::path aside() const {
    static const std::regex kName(R"(veltrane-cache\.sqlite3\.damaged-\d{8}T\d{6}Z)");
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder()))
      if (std::regex_match(entry.path().filename().string(), kName)) found.push_back(entry.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
  }

  // A start on the cache as it is now: it goes on with none listed, HYDAT as it was, the old
  // cache aside and the page told.
  AppState expect_recovered_start(std::optional<std::string> release_date) {
    auto state = setup_app_state({});
    EXPECT_TRUE(state) << state.error();
    if (!state) return {};
    wait_for_check(*state);
    auto listed = commands::list_stations(storage::cache_file(*state), {});
    EXPECT_TRUE(listed) << listed.error().message();
    if (listed) {
      EXPECT_EQ(*listed, "[]");
    }
    EXPECT_EQ(hydat::hydat_file_sha256(archive_).value(), archive_sha256_);
    auto status = storage::read_stored_hydat_status(storage::cache_file(*state));
    EXPECT_TRUE(status);
    if (status) {
      EXPECT_TRUE(status->installed);
      EXPECT_EQ(status->database_path, archive_.string());
      EXPECT_EQ(status->sha256, archive_sha256_);
      EXPECT_EQ(status->release_date, release_date);
    }
    const fs::path moved = aside();
    EXPECT_TRUE(state->startup_notice);
    const std::string notice = state->startup_notice.value_or("");
    EXPECT_NE(notice.find("The station cache " + cache().string() + " could not be used: "),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("moved aside to " + moved.string()), std::string::npos) << notice;
    auto status_reply = commands::catalog_status(*state, state->startup_notice);
    EXPECT_TRUE(status_reply && status_reply->notice == state->startup_notice);
    EXPECT_FALSE(fs::exists(storage::damaged_mark_path(cache())));
    return std::move(state).value();
  }

 private:
  test_support::TempFolder home_{"veltrane-setup"};
  DataHome data_home_;
  fs::path archive_;
  std::string archive_sha256_;
};

void overwrite(const fs::path& file, std::uintmax_t offset, std::string_view bytes) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void replace_with(const fs::path& cache, const std::function<void(const fs::path&)>& make) {
  fs::remove(cache);
  make(cache);
}

void make_database(const fs::path& file, const std::string& sql) {
  auto connection = sqlite::Connection::open(file);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->exec(sql));
}

struct DamageCase {
  const char* name;
  std::function<void(const fs::path& cache)> damage;
  fs::file_type moved_kind;
  const char* cause;
};

const std::string kMetadata =
    "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
    "updated_at TEXT NOT NULL);";

const DamageCase kDamageCases[] = {
    {"truncated file", [](const fs::path& cache) { fs::resize_file(cache, 2000); },
     fs::file_type::regular, "its content is damaged"},
    {"bad header", [](const fs::path& cache) { overwrite(cache, 0, "no database here"); },
     fs::file_type::regular, "its content is damaged (file is not a database)"},
    {"stations table of another shape",
     [](const fs::path& cache) {
       // Of this version: a cache of an older one is brought up to date instead.
       replace_with(cache, [](const fs::path& file) {
         make_database(file, "CREATE TABLE stations (station_number TEXT PRIMARY KEY, name TEXT);" +
                                 kMetadata + "PRAGMA user_version = " +
                                 std::to_string(storage::kCacheSchemaVersion));
       });
     },
     fs::file_type::regular, "no such column: province"},
    {"a view named stations",
     [](const fs::path& cache) {
       replace_with(cache, [](const fs::path& file) {
         make_database(file, "CREATE VIEW stations AS SELECT 1 AS station_number;" + kMetadata);
       });
     },
     fs::file_type::regular, "views may not be indexed"},
    {"a folder",
     [](const fs::path& cache) {
       replace_with(cache, [](const fs::path& file) { fs::create_directory(file); });
     },
     fs::file_type::directory, "a folder stands in its place"},
    {"a FIFO",
     [](const fs::path& cache) {
       replace_with(cache,
                    [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); });
     },
     fs::file_type::fifo, "something that is not a file stands in its place"},
    {"a dangling link",
     [](const fs::path& cache) {
       replace_with(cache, [](const fs::path& file) {
         fs::create_symlink(file.parent_path() / "gone" / "cache.sqlite3", file);
       });
     },
     fs::file_type::symlink, "it is a link that leads to nothing"},
    {"random bytes in its pages",
     [](const fs::path& cache) {
       std::mt19937 random(46);
       std::string noise(fs::file_size(cache) - 4096, '\0');
       for (char& byte : noise)
         byte = static_cast<char>(random());
       overwrite(cache, 4096, noise);
     },
     fs::file_type::regular, "its content is damaged"},
};

TEST_F(DamagedStart, EachDamagedCacheIsSetAsideAndANewOneMade) {
  for (const DamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.name);
    c.damage(cache());
    // A precondition: no journal of the old cache is left to be replayed into the new one.
    EXPECT_FALSE(fs::exists(cache().string() + "-wal"));
    // The status left in it cannot be read: the archive's own version table gives the release.
    AppState state = expect_recovered_start(std::string(kArchiveRelease));
    EXPECT_NE(state.startup_notice.value_or("").find(c.cause), std::string::npos)
        << *state.startup_notice;
    const fs::path moved = aside();
    EXPECT_EQ(fs::symlink_status(moved).type(), c.moved_kind);
    fs::remove_all(moved);
    // The next case damages a cache with rows again, not the empty one this start made.
    fill_cache();
  }
}

TEST_F(DamagedStart, AStatusLeftInTheDamagedCacheKeepsItsReleaseDate) {
  exec("DROP TABLE climate_swob_links; CREATE TABLE climate_swob_links (stn_id TEXT)");
  expect_recovered_start(std::string(kReleaseDate));
}

TEST_F(DamagedStart, DamageAStatementFindsLaterIsSetAsideAtTheNextStart) {
  auto state = setup_app_state({});
  ASSERT_TRUE(state) << state.error();
  ASSERT_FALSE(state->startup_notice);
  // The disk spoils the pages while the program runs.
  std::string noise(fs::file_size(cache()) - 4096, '\x5a');
  overwrite(cache(), 4096, noise);
  auto listed = commands::list_stations(storage::cache_file(*state), {});
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().message().find("malformed"), std::string::npos)
      << listed.error().message();
  EXPECT_TRUE(fs::exists(storage::damaged_mark_path(cache())));
  AppState next = expect_recovered_start(std::string(kArchiveRelease));
  EXPECT_NE(next.startup_notice.value_or("").find("a query found its content damaged"),
            std::string::npos);
}

TEST_F(DamagedStart, AHealthyCacheIsKeptWithoutANotice) {
  auto state = setup_app_state({});
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->startup_notice);
  EXPECT_NE(commands::list_stations(storage::cache_file(*state), {}).value().find("01AA001"),
            std::string::npos);
}

TEST_F(DamagedStart, ACacheOfAnOlderShapeIsBroughtUpToDateWithoutANotice) {
  // The stations table as a version before this one wrote it, one field short.
  exec(
      "DROP TABLE stations; CREATE TABLE stations (station_number TEXT PRIMARY KEY, name TEXT NOT "
      "NULL, province TEXT NOT NULL, status TEXT NOT NULL, contributor TEXT, vertical_datum "
      "TEXT, real_time INTEGER NOT NULL, rhbn INTEGER NOT NULL, drainage_area_gross REAL, "
      "drainage_area_effective REAL, longitude REAL NOT NULL);"
      "INSERT INTO climate_stations (stn_id, name) VALUES (7, 'C'); PRAGMA user_version = 0");
  auto state = setup_app_state({});
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->startup_notice) << *state->startup_notice;
  EXPECT_FALSE(state->hydat_checked);  // the status stayed: nothing to check
  EXPECT_EQ(state->cache_db_path, cache());
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos);
  // The changed catalogue is empty until the next Sync; the other and the status are kept.
  EXPECT_EQ(commands::list_stations(storage::cache_file(*state), {}).value(), "[]");
  EXPECT_NE(commands::list_climate_stations(*state, {}).value().find("\"stnId\":7"),
            std::string::npos);
  auto status = storage::read_stored_hydat_status(storage::cache_file(*state));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->release_date, std::string(kReleaseDate));
}

TEST_F(DamagedStart, ACacheOfANewerVersionIsLeftAsItIsForATemporaryOne) {
  exec("PRAGMA user_version = " + std::to_string(storage::kCacheSchemaVersion + 1));
  auto state = setup_app_state({});
  ASSERT_TRUE(state) << state.error();
  wait_for_check(*state);
  EXPECT_EQ(state->startup_notice,
            "The station cache " + cache().string() +
                " was written by a newer version of Veltrane and was left as it is. Station "
                "catalogues and the HYDAT status are kept in a temporary cache until Veltrane "
                "closes.");
  EXPECT_NE(state->cache_db_path, cache());
  EXPECT_EQ(commands::list_stations(storage::cache_file(*state), {}).value(), "[]");
  // The status it holds is still read, for the very archive it describes.
  auto status = storage::read_stored_hydat_status(storage::cache_file(*state));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->release_date, std::string(kReleaseDate));
  // The newer cache keeps its version and its rows.
  auto kept = storage::connect_cache(cache());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->pragma("user_version").value(), std::to_string(storage::kCacheSchemaVersion + 1));
  EXPECT_EQ(kept->pragma("quick_check").value(), "ok");
  auto count = kept->prepare("SELECT COUNT(*) FROM stations");
  ASSERT_TRUE(count && count->step().value());
  EXPECT_EQ(count->read<std::int64_t>(0).value(), 1);
}

TEST_F(DamagedStart, TheStartGoesOnBeforeTheHydatCheckAndNothingUsesTheStatusMeanwhile) {
  fs::resize_file(cache(), 2000);
  std::vector<std::function<void()>> held;
  SetupOptions options;
  options.run_blocking = [&held](std::function<void()> work) { held.push_back(std::move(work)); };
  auto state = setup_app_state(options);
  ASSERT_TRUE(state) << state.error();
  // The start handed the check over and did not wait for it.
  ASSERT_EQ(held.size(), 1u);
  ASSERT_TRUE(state->hydat_checked);
  EXPECT_FALSE(state->hydat_checked->is_open());
  EXPECT_FALSE(storage::read_stored_hydat_status(storage::cache_file(*state)).value().installed);
  // An import, which runs on the main thread, is refused rather than made to wait.
  auto imported = commands::import_hydat(*state, host_, archive().string(), "import-1");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().message(),
            "invalid input: the HYDAT archive is still being checked; try again in a moment");
  // The status command waits for the check's answer instead of probing the folder itself.
  Result<HydatStatus> answered = unexpected(AppError::hydat_not_installed());
  std::thread asking([&] { answered = commands::hydat_status(*state); });
  held.front()();
  held.clear();
  asking.join();
  EXPECT_TRUE(state->hydat_checked->is_open());
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_TRUE(answered->installed);
  EXPECT_EQ(answered->release_date, std::string(kArchiveRelease));
}

TEST_F(DamagedStart, ACheckThatCannotRunLeavesNothingWaiting) {
  fs::resize_file(cache(), 2000);
  SetupOptions options;
  options.run_blocking = [](std::function<void()>) {};  // dropped unrun
  auto state = setup_app_state(options);
  ASSERT_TRUE(state) << state.error();
  ASSERT_TRUE(state->hydat_checked);
  EXPECT_TRUE(state->hydat_checked->is_open());
  // The status command then looks at the folder itself, as on any start.
  auto status = commands::hydat_status(*state);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_TRUE(status->installed);
}

// The session then runs on a temporary cache, with HYDAT made again from the archive.
void expect_session_cache(const fs::path& data_folder, const std::string& cause) {
  auto state = setup_app_state({});
  ASSERT_TRUE(state) << state.error();
  wait_for_check(*state);
  ASSERT_TRUE(state->startup_notice);
  EXPECT_EQ(*state->startup_notice,
            "Veltrane cannot keep its cache in the data folder " + data_folder.string() + " (" +
                cause +
                "). Station catalogues and the HYDAT status are kept in a temporary cache until "
                "Veltrane closes.");
  EXPECT_NE(state->cache_db_path.parent_path(), data_folder);
  EXPECT_EQ(commands::list_stations(storage::cache_file(*state), {}).value(), "[]");
  const fs::path session = state->cache_db_path.parent_path();
  EXPECT_TRUE(fs::is_regular_file(state->cache_db_path));
  state = unexpected(std::string("ended"));
  EXPECT_FALSE(fs::exists(session));  // removed with the state
}

TEST(Setup, ADataFolderThatCannotBeMadeGivesASessionCache) {
  test_support::TempFolder home("veltrane-setup");
  const fs::path blocker = home.write("data", "a file where a folder belongs");
  DataHome data_home(blocker);
  expect_session_cache(blocker / "ca.veltrane.app",
                       "it does not exist and cannot be made: Not a directory");
}

TEST(Setup, AReadOnlyDataFolderGivesASessionCache) {
  // Permissions do not bind root, which may write any folder.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root";
  test_support::TempFolder home("veltrane-setup");
  DataHome data_home(home.path());
  ASSERT_TRUE(setup_app_state({}));
  const fs::path folder = home.path() / "ca.veltrane.app";
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  expect_session_cache(folder, "Permission denied");
  fs::permissions(folder, fs::perms::owner_all);
}

TEST(Setup, AFullDiskSaysSoAndHowMuchRoomTheCacheNeeds) {
  test_support::TempFolder home("veltrane-setup");
  DataHome data_home(home.path());
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  // The start runs in a program of its own that may write no byte into any file.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(answer[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit no_room{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &no_room);
    SetupOptions options;
    options.free_space = [](const fs::path&) -> Result<std::uint64_t> { return 200'000; };
    auto state = setup_app_state(options);
    const std::string text = state ? "started" : state.error();
    (void)!::write(answer[1], text.data(), text.size());
    std::_Exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(answer[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string full = "the disk that holds it is full: it needs 32 MB and 0 MB are free";
  EXPECT_EQ(text, "Veltrane cannot keep its cache in the data folder " +
                      (home.path() / "ca.veltrane.app").string() + " (" + full +
                      "). No temporary cache could be made either: " + full + ".");
}

TEST(Setup, ARelativeDataHomeIsIgnored) {
  DataHome data_home("relative/path");
  auto folder = application_data_dir();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "ca.veltrane.app");
}

}  // namespace
}  // namespace veltrane::app
