/*
 * Runs export_data against a small HYDAT archive in a temporary folder and checks the CSV, its
 * metadata sidecar, the progress events and the path grants. The fixture holds the application
 * state and a recording host whose hook fires inside an event, so a test can cancel, import or
 * start a second export at an exact point of the job. An archive must be installed before the
 * export that reads it. The interruption tests kill a child process or lay out the files by hand,
 * then look for a matching pair of files, mostly after settle_interrupted_publications has played
 * the next start.
 */
#include "commands/export_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/hydat_commands.hpp"
#include "export/staged_csv.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/http/client.hpp"
#include "platform/json/reader.hpp"
#include "platform/shell/host.hpp"
#include "platform/text/hex.hpp"
#include "storage/cache_database.hpp"
#include "storage/publication_log.hpp"
#include "support/files.hpp"
#include "support/hydat_fixture.hpp"
#include "support/kill_at_clock.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::commands {
namespace {

namespace fs = std::filesystem;
using test_support::folder_entries;
using test_support::HydatFixture;
using test_support::read_file;
using test_support::TempFolder;
using V = HydrometricVariable;

// Keeps every event and grant; `on_emit` lets a test act when an event goes out, as the page's
// cancel button would.
class RecordingHost : public shell::Host {
 public:
  // The event is stored before the hook runs, so a hook that cancels the job leaves its own
  // trigger as the last entry. The hook returns before the job goes on, which makes the moment of
  // a cancel exact.
  void emit(std::string_view event, std::string payload) override {
    events.push_back(std::string(event) + " " + payload);
    if (on_emit) on_emit(payload);
  }
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string& path) override { grants.push_back(path); }

  std::vector<std::string> events;
  std::vector<std::string> grants;
  std::function<void(const std::string&)> on_emit;
};

// `total` is text so that a caller can pass "null" for a phase without a known total. Nothing is
// escaped, so the arguments must not hold quotes or backslashes.
std::string progress(std::string_view job, std::string_view phase, int completed,
                     std::string_view total, std::string_view message) {
  return "job-progress {\"jobId\":\"" + std::string(job) + "\",\"phase\":\"" + std::string(phase) +
         "\",\"completed\":" + std::to_string(completed) + ",\"total\":" + std::string(total) +
         ",\"message\":\"" + std::string(message) + "\"}";
}

class ExportData : public ::testing::Test {
 protected:
  ExportData() {
    const fs::path data = folder_.path() / "data";
    state_.cache_db_path = storage::cache_database_path(data);
    // ADD_FAILURE stands in for ASSERT, which GoogleTest does not allow in a constructor.
    if (auto opened = storage::open_cache(state_.cache_db_path); !opened)
      ADD_FAILURE() << opened.error().message();
    state_.hydat_dir = data / "hydat";
    state_.http_client = std::make_shared<http::Client>(http::Client::create({}).value());
    state_.cancelled_jobs = std::make_shared<CancelledJobs>();
    // Nothing listens there: a test that reached for the network would fail.
    state_.services = {"http://127.0.0.1:9/collections", "http://127.0.0.1:9",
                       "http://127.0.0.1:9"};
    // A constant clock puts the same retrieved_at_utc into every row, so a test can compare the
    // whole CSV as one string.
    state_.now = [] {
      using namespace std::chrono;
      return text::Instant(sys_days(year(2026) / 1 / 2) + 3h + 4min + 5s);
    };
    fs::create_directories(out());
  }

  // Gives four rows in January 2020: two flows and a level for 01AB001 and one flow for 02CD002.
  // The values cover a long fraction, a number of 22 digits, a short fraction and a stored
  // integer. The archive goes straight into hydat_dir, without an import.
  void install_hydat() {
    fs::create_directories(state_.hydat_dir);
    HydatFixture()
        .daily("DLY_FLOWS", "01AB001", 2020, 1, {{1, 3.17300009727478, "B"}, {2, 1e21}})
        .daily("DLY_LEVELS", "01AB001", 2020, 1, {{1, 0.1}})
        .daily("DLY_FLOWS", "02CD002", 2020, 1, {{1, std::int64_t{12}}})
        .write(state_.hydat_dir / "Hydat.sqlite3");
  }

  // With the hydat preference as default, a missing archive is an error and not a reason to ask a
  // service.
  ExportRequest request(std::vector<std::string> stations,
                        SourcePreference source = SourcePreference::hydat) {
    return ExportRequest{"job-1", (out() / "flows.csv").string(),
                         DataRequest{std::move(stations),
                                     "2020-01-01",
                                     "2020-01-31",
                                     {V::discharge, V::level},
                                     source,
                                     RecordType::daily_means}};
  }

  fs::path out() const { return folder_.path() / "out"; }

  TempFolder folder_;
  AppState state_;
  RecordingHost host_;
};

TEST_F(ExportData, ReportsEachPhaseAndAnswersWithTheFilesItWrote) {
  install_hydat();
  auto result = export_data(state_, host_, request({"01AB001", "02CD002"}));
  ASSERT_TRUE(result) << result.error().message();

  // `completed` counts finished stations, so it is still 0 while 01AB001 is read and 1 when
  // 02CD002 begins. The last event carries 4 of 4, which here is the number of rows.
  EXPECT_EQ(host_.events,
            (std::vector<std::string>{
                progress("job-1", "query", 0, "2", "Retrieving station records"),
                progress("job-1", "query", 0, "2", "Retrieving 01AB001"),
                progress("job-1", "query", 1, "2", "Retrieving 02CD002"),
                progress("job-1", "write", 0, "null", "Writing CSV and provenance metadata"),
                progress("job-1", "complete", 4, "4", "Export complete"),
            }));
  const fs::path target = out() / "flows.csv";
  EXPECT_EQ(result->path, target.string());
  EXPECT_EQ(result->metadata_path, (out() / "flows.metadata.json").string());
  EXPECT_EQ(result->row_count, 4u);
  EXPECT_EQ(result->exported_stations, (std::vector<std::string>{"01AB001", "02CD002"}));
  // Rows run by station, then time, then variable, so the level of the 1st stands between the two
  // flows of 01AB001. 1e21 is spelled out in digits, and a value without a symbol leaves that
  // column empty.
  EXPECT_EQ(read_file(target),
            "station_number,timestamp_utc,variable,value,unit,quality_symbol,provisional,source,"
            "retrieved_at_utc\n"
            "01AB001,2020-01-01T00:00:00Z,discharge,3.17300009727478,m3/s,B,false,WSC HYDAT,"
            "2026-01-02T03:04:05+00:00\n"
            "01AB001,2020-01-01T00:00:00Z,level,0.1,m,,false,WSC HYDAT,"
            "2026-01-02T03:04:05+00:00\n"
            "01AB001,2020-01-02T00:00:00Z,discharge,1000000000000000000000,m3/s,,false,WSC HYDAT,"
            "2026-01-02T03:04:05+00:00\n"
            "02CD002,2020-01-01T00:00:00Z,discharge,12,m3/s,,false,WSC HYDAT,"
            "2026-01-02T03:04:05+00:00\n");
  digest::Sha256 hash;
  hash.update(read_file(target));
  EXPECT_EQ(result->sha256, text::hex_lower(std::span<const std::uint8_t>(hash.finish().value())));
  EXPECT_NE(read_file(out() / "flows.metadata.json").find("\"kind\": \"hydat\""),
            std::string::npos);
  EXPECT_EQ(host_.grants, (std::vector<std::string>{result->path, result->metadata_path}));
}

TEST_F(ExportData, ACancelRequestMadeBeforeTheJobStartedIsForgotten) {
  install_hydat();
  // The mark stands under the id the export is about to use. If export_data did not drop it on
  // starting, the job would end with "job was cancelled".
  state_.cancelled_jobs->cancel("job-1");
  auto result = export_data(state_, host_, request({"01AB001"}));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(state_.cancelled_jobs->contains("job-1"));
}

TEST_F(ExportData, ACancelDuringTheRetrievalStopsItBeforeTheNextStationAndWritesNothing) {
  install_hydat();
  // The mark is set while the event for 01AB001 is being emitted, so it is in place before the
  // command can turn to 02CD002.
  host_.on_emit = [this](const std::string& payload) {
    if (payload.find("Retrieving 01AB001") != std::string::npos)
      state_.cancelled_jobs->cancel("job-1");
  };
  auto result = export_data(state_, host_, request({"01AB001", "02CD002"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "job was cancelled");
  // The second station was not retrieved; no write or complete followed.
  EXPECT_EQ(host_.events.size(), 2u);
  EXPECT_EQ(host_.events.back(), progress("job-1", "query", 0, "2", "Retrieving 01AB001"));
  EXPECT_TRUE(folder_entries(out()).empty());
  EXPECT_TRUE(host_.grants.empty());
}

TEST_F(ExportData, ACancelDuringTheWritingDeletesThePartialFile) {
  install_hydat();
  // An earlier export at the target tells a discarded staging file from a damaged target:
  // afterwards the folder must list flows.csv alone, with its old text, and neither a .partial
  // twin nor a sidecar.
  folder_.write("out/flows.csv", "an earlier export\n");
  host_.on_emit = [this](const std::string& payload) {
    if (payload.find("\"phase\":\"write\"") != std::string::npos)
      state_.cancelled_jobs->cancel("job-1");
  };
  auto result = export_data(state_, host_, request({"01AB001", "02CD002"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "job was cancelled");
  EXPECT_EQ(host_.events.back(),
            progress("job-1", "write", 0, "null", "Writing CSV and provenance metadata"));
  EXPECT_EQ(folder_entries(out()), std::vector<std::string>{"flows.csv"});
  EXPECT_EQ(read_file(out() / "flows.csv"), "an earlier export\n");
  // A failed job keeps its mark.
  EXPECT_TRUE(state_.cancelled_jobs->contains("job-1"));
}

// Two stations of 90 years of 28 days a month, discharge and level: 120,960 rows.
void install_large_hydat(const fs::path& hydat_dir) {
  // Every month has 28 days, so one list of values serves them all: 2 stations x 90 years x 12
  // months x 28 days x 2 variables.
  HydatFixture hydat;
  std::vector<HydatFixture::DayValue> month;
  for (int day = 1; day <= 28; ++day)
    month.emplace_back(day, 1.5 + day);
  for (const char* station : {"01AB001", "02CD002"}) {
    for (int year = 1911; year <= 2000; ++year) {
      for (int m = 1; m <= 12; ++m) {
        hydat.daily("DLY_FLOWS", station, year, m, month);
        hydat.daily("DLY_LEVELS", station, year, m, month);
      }
    }
  }
  fs::create_directories(hydat_dir);
  hydat.write(hydat_dir / "Hydat.sqlite3");
}

TEST_F(ExportData, ACancelOnAnyPhaseEndsTheExportAndKeepsTheOlderPair) {
  install_large_hydat(state_.hydat_dir);
  const std::string older = "an earlier export\n";
  const std::string older_sidecar = "{\"older\": true}";
  folder_.write("out/flows.csv", older);
  folder_.write("out/flows.metadata.json", older_sidecar);
  const struct {
    std::string_view why;
    std::vector<std::string> stations;
    std::string event;  // the cancel comes as this goes out
  } cases[] = {
      {"the query's first event", {"01AB001", "02CD002"}, "Retrieving station records"},
      {"the first station", {"01AB001", "02CD002"}, "Retrieving 01AB001"},
      {"the write", {"01AB001", "02CD002"}, "Writing CSV and provenance metadata"},
      // Nothing is left to write after the event: only the last test can see the cancel.
      {"the write of an export without rows", {"09ZZ999"}, "Writing CSV and provenance metadata"},
  };
  for (const auto& c : cases) {
    // The writer runs on a worker beside the command thread, so the same cancel can fall at a
    // different point of the writing each time. Ten attempts, over an archive large enough to keep
    // the writer busy, give that order a chance to vary.
    for (int attempt = 0; attempt < 10; ++attempt) {
      SCOPED_TRACE(std::string(c.why) + ", attempt " + std::to_string(attempt + 1));
      host_.events.clear();
      host_.on_emit = [&](const std::string& payload) {
        // The closing quote makes this match the whole message. The job id stays the same, so each
        // attempt after the first starts with the mark of the failed one before it.
        if (payload.find("\"message\":\"" + c.event + "\"") != std::string::npos)
          state_.cancelled_jobs->cancel("job-1");
      };
      ExportRequest large = request(c.stations);
      // request() asks for January 2020, where this archive has no rows, so the window is widened
      // to its 90 years. 09ZZ999 is not in the archive and gives no rows in any window.
      large.data.start_date = "1911-01-01";
      large.data.end_date = "2000-12-31";
      auto result = export_data(state_, host_, large);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), "job was cancelled");
      EXPECT_EQ(folder_entries(out()),
                (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
      EXPECT_EQ(read_file(out() / "flows.csv"), older);
      EXPECT_EQ(read_file(out() / "flows.metadata.json"), older_sidecar);
      EXPECT_TRUE(host_.grants.empty());
    }
  }
}

// The export runs in a child process, which is killed once its writer, on the worker beside the
// retrieval, has opened its file and takes the generated-at instant: nothing of it stays beside
// the older pair.
TEST_F(ExportData, AKillWhileTheFileIsWrittenLeavesTheFolderAsItWas) {
  install_hydat();
  folder_.write("out/flows.csv", "an earlier export\n");
  folder_.write("out/flows.metadata.json", "{}");
  const auto command = std::this_thread::get_id();
  // The command thread reads the clock too; only the writer's reading counts.
  ASSERT_TRUE(test_support::killed_at_the_clock(
      state_,
      [&] {
        (void)export_data(state_, host_, request({"01AB001", "02CD002"}));
      },
      [command] { return std::this_thread::get_id() != command; }))
      << "the export ended before its writer read the clock";
  // Nothing is settled first: the folder must be whole from the moment the process dies, without a
  // .partial twin to clear away.
  EXPECT_EQ(folder_entries(out()), (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
  EXPECT_EQ(read_file(out() / "flows.csv"), "an earlier export\n");
}

// The export runs in a child process, killed before the first of its two moves or between
// them; the next start finds the publication in the cache and leaves the older pair or the new
// pair, whole.
TEST_F(ExportData, AKillBetweenTheTwoMovesIsMendedAtTheNextStart) {
  install_hydat();
  const std::string older = "an earlier export\n";
  const std::string older_sidecar = "{\"older\": true}";
  const storage::CacheFile cache(state_.cache_db_path);
  // Target, its twin, sidecar, its twin: the four paths the export records before it moves
  // anything, so this value can be compared with what the cache holds after the kill.
  const Publication moves{out() / "flows.csv", out() / "flows.csv.partial",
                          out() / "flows.metadata.json", out() / "flows.metadata.json.partial"};
  enum class Stop { before_the_moves, between_the_moves };
  for (const Stop stop : {Stop::before_the_moves, Stop::between_the_moves}) {
    SCOPED_TRACE(stop == Stop::before_the_moves ? "before the moves" : "between the moves");
    folder_.write("out/flows.csv", older);
    folder_.write("out/flows.metadata.json", older_sidecar);
    ASSERT_TRUE(test_support::killed_where_reached([&](const std::function<void()>& reached) {
      PublicationLog log = cached_publication_log(cache);
      if (stop == Stop::before_the_moves) {
        // `begin = log.begin` copies the original function before the member is replaced; calling
        // log.begin from inside would enter this wrapper again. The record is written first and
        // the process dies after it, so the cache knows the publication while both twins are
        // unmoved.
        log.begin = [&, begin = log.begin](const Publication& p) {
          if (auto recorded = begin(p); !recorded) return recorded;
          reached();
          return Status();
        };
      } else {
        // `between` is called once the CSV has its final name and the sidecar has not, so this
        // kill leaves a new CSV beside the old sidecar.
        log.between = [&](const Publication&) { reached(); };
      }
      state_.export_targets = ExportTargets(log);
      (void)export_data(state_, host_, request({"01AB001", "02CD002"}));
    })) << "the export ended before it published";
    EXPECT_EQ(storage::recorded_publications(cache).value(), std::vector<Publication>{moves});
    EXPECT_TRUE(fs::exists(moves.sidecar_twin));

    // Plays the next start. With both moves outstanding, the twins are dropped and the older pair
    // stays. With the CSV already moved there is no older CSV to return to, so the sidecar's move
    // is carried out. Either way the record must leave the cache.
    settle_interrupted_publications(cache);
    EXPECT_TRUE(storage::recorded_publications(cache).value().empty());
    EXPECT_EQ(folder_entries(out()),
              (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
    const std::string data = read_file(moves.target);
    const std::string sidecar = read_file(moves.sidecar);
    if (stop == Stop::before_the_moves) {
      EXPECT_EQ(data, older);
      EXPECT_EQ(sidecar, older_sidecar);
    } else {
      EXPECT_TRUE(data.starts_with("station_number,")) << data;
      digest::Sha256 hash;
      hash.update(data);
      const std::string sha256 =
          text::hex_lower(std::span<const std::uint8_t>(hash.finish().value()));
      // The sidecar names the digest of its CSV, so a match shows that both files come from one
      // export; a new CSV beside the old sidecar would fail here.
      EXPECT_NE(sidecar.find("\"csvSha256\": \"" + sha256 + "\""), std::string::npos) << sidecar;
    }
  }
}

TEST_F(ExportData, APublicationStillUnderWayInAnotherProcessIsLeftToIt) {
  const storage::CacheFile cache(state_.cache_db_path);
  const Publication moves{out() / "flows.csv", out() / "flows.csv.partial",
                          out() / "flows.metadata.json", out() / "flows.metadata.json.partial"};
  // Laid out as between the two moves: the CSV is new and has no twin, while the newer sidecar
  // still waits under its .partial name.
  folder_.write("out/flows.csv", "the new export\n");
  folder_.write("out/flows.metadata.json", "{\"older\": true}");
  folder_.write("out/flows.metadata.json.partial", "{\"newer\": true}");
  ASSERT_TRUE(storage::record_publication(cache, moves));
  {
    // The lock the exporting process holds on its sidecar twin.
    const int held = ::open(moves.sidecar_twin.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file description, not to the process, so it conflicts with a
    // lock taken through another open of the same file. That lets one process play both parts.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The lock is released after this call, so settling has to give up on a held lock at once;
    // waiting for it would hang the test.
    settle_interrupted_publications(cache);
    ::close(held);
  }
  EXPECT_EQ(storage::recorded_publications(cache).value(), std::vector<Publication>{moves});
  EXPECT_EQ(read_file(moves.sidecar), "{\"older\": true}");
  EXPECT_EQ(read_file(moves.sidecar_twin), "{\"newer\": true}");

  // Once the process is gone, its publication is finished.
  settle_interrupted_publications(cache);
  EXPECT_TRUE(storage::recorded_publications(cache).value().empty());
  EXPECT_EQ(folder_entries(out()), (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
  EXPECT_EQ(read_file(moves.sidecar), "{\"newer\": true}");
}

TEST_F(ExportData, APublicationThatCannotBeRecordedMovesNothing) {
  install_hydat();
  folder_.write("out/flows.csv", "an earlier export\n");
  // `begin` comes before the first move, so an export that cannot be recorded leaves the target
  // alone, and its staged files must go too. `end` and `between` stay empty because the job is to
  // stop at `begin`.
  state_.export_targets = ExportTargets(
      PublicationLog{.begin = [](const Publication&) -> Status {
                       return unexpected(AppError(DatabaseError{5, "database is locked"}));
                     },
                     .end = {},
                     .between = {}});
  auto result = export_data(state_, host_, request({"01AB001"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(folder_entries(out()), std::vector<std::string>{"flows.csv"});
  EXPECT_EQ(read_file(out() / "flows.csv"), "an earlier export\n");
}

TEST_F(ExportData, AFailedRetrievalAnswersItsErrorAndWritesNothing) {
  struct Case {
    const char* name;
    bool hydat;
    std::vector<std::string> stations;
    const char* error;
    std::vector<std::string> events;
  };
  // The first case has an archive, so its error can only come from the empty station list. Both
  // fail after the opening event, whose total is the number of stations asked for: 0, then 1.
  const Case cases[] = {
      {"no station",
       true,
       {},
       "invalid input: select at least one station",
       {progress("job-1", "query", 0, "0", "Retrieving station records")}},
      {"no archive under the hydat preference",
       false,
       {"01AB001"},
       "HYDAT is not installed",
       {progress("job-1", "query", 0, "1", "Retrieving station records")}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    if (c.hydat) install_hydat();
    auto result = export_data(state_, host, request(c.stations));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message(), c.error) << c.name;
    EXPECT_EQ(host.events, c.events) << c.name;
    EXPECT_TRUE(folder_entries(out()).empty()) << c.name;
    // Removes the archive after each case, so the next one has none unless its `hydat` flag
    // installs it.
    fs::remove_all(state_.hydat_dir);
  }
}

TEST_F(ExportData, ASecondExportOfATargetBeingWrittenFailsAtOnce) {
  install_hydat();
  // `first` holds its claim on the target while it lives, here to the end of the test. It is
  // opened through the same export_targets that export_data uses, which is where the two meet.
  auto first = exports::StagedCsvExport::open(state_.export_targets, out() / "flows.csv");
  ASSERT_TRUE(first);
  auto result = export_data(state_, host_, request({"01AB001"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "file operation failed: another export is writing " + (out() / "flows.csv").string());
  EXPECT_TRUE(folder_entries(out()).empty());
  // Refused as the command starts, before it retrieves anything.
  EXPECT_TRUE(host_.events.empty());
}

TEST_F(ExportData, AnExportStartedWhileAnotherRetrievesItsTargetIsRefusedAndTheFirstGoesOn) {
  install_hydat();
  std::optional<Result<ExportResult>> second;
  host_.on_emit = [&](const std::string& payload) {
    if (second || payload.find("Retrieving 02CD002") == std::string::npos) return;
    // `second` is still empty while the inner export runs, so the guard above would not stop a
    // recursion. Asking for 01AB001 alone does, as the inner job then has no event for 02CD002.
    ExportRequest again = request({"01AB001"});
    again.job_id = "job-2";
    // Without its extension the path still means flows.csv, as the error below shows, so the claim
    // is compared on the completed name.
    again.path = (out() / "flows").string();
    // This runs inside the first export's own emit, so a claim that waited for the first to finish
    // would never return.
    second.emplace(export_data(state_, host_, again));
  };
  auto first = export_data(state_, host_, request({"01AB001", "02CD002"}));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->row_count, 4u);
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().message(),
            "file operation failed: another export is writing " + (out() / "flows.csv").string());
  for (const std::string& event : host_.events)
    EXPECT_EQ(event.find("job-2"), std::string::npos) << event;
}

// An archive with 02CD002's one flow, imported under a name that gives its release date.
HydatStatus import_archive(AppState& state, const fs::path& picked, std::int64_t flow) {
  HydatFixture()
      .daily("DLY_FLOWS", "01AB001", 2020, 1, {{1, std::int64_t{1}}})
      .daily("DLY_FLOWS", "02CD002", 2020, 1, {{1, flow}})
      .write(picked);
  // A host of its own keeps the import's events out of the test's host_, whose hook would
  // otherwise be entered again from within itself.
  RecordingHost quiet;
  auto status = import_hydat(state, quiet, picked.string(), "job-import");
  if (!status) {
    ADD_FAILURE() << status.error().message();
    return {};
  }
  return std::move(status).value();
}

TEST_F(ExportData, AnImportBetweenTwoStationsChangesNeitherTheRowsNorTheirProvenance) {
  const HydatStatus older = import_archive(state_, folder_.path() / "Hydat_20240101.sqlite3", 12);
  std::optional<HydatStatus> newer;
  host_.on_emit = [&](const std::string& payload) {
    if (newer || payload.find("Retrieving 02CD002") == std::string::npos) return;
    // The installed archive changes under a running export, after 01AB001 and before the rows of
    // 02CD002. An export that looked up the archive anew for each station would write 99 here and
    // mix two releases.
    newer = import_archive(state_, folder_.path() / "Hydat_20250101.sqlite3", 99);
  };
  ExportRequest flows = request({"01AB001", "02CD002"});
  flows.data.variables = {V::discharge};
  auto result = export_data(state_, host_, flows);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_TRUE(newer.has_value());
  ASSERT_NE(newer->sha256, older.sha256);

  // Every row is the older archive's, and the sidecar names that archive.
  const std::string csv = read_file(out() / "flows.csv");
  EXPECT_NE(csv.find("02CD002,2020-01-01T00:00:00Z,discharge,12,"), std::string::npos) << csv;
  auto sidecar = json::parse(read_file(out() / "flows.metadata.json"));
  ASSERT_TRUE(sidecar);
  const json::Value* source = sidecar->find("source");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->find("sha256")->as_string(), older.sha256.value());
  EXPECT_EQ(source->find("releaseDate")->as_string(), "20240101");
  // The import itself stands.
  EXPECT_EQ(read_checked_hydat_status(state_).value(), *newer);
}

TEST_F(ExportData, APathHoldingNulIsRefusedBeforeAnythingHappens) {
  install_hydat();
  // The extension rule sees ".csv"; the system would stop at the NUL and write victim.txt.
  const fs::path victim = folder_.write("out/victim.txt", "the user's own file\n");
  ExportRequest nul = request({"01AB001"});
  // The NUL is added as a string of length one, because a literal "\0.csv" would be taken as a C
  // string and end before its first character.
  nul.path = victim.string() + std::string(1, '\0') + ".csv";
  auto result = export_data(state_, host_, nul);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<AppError::InvalidInput>());
  EXPECT_EQ(result.error().message(), "invalid input: the path must not contain a NUL character");
  EXPECT_TRUE(host_.events.empty());
  EXPECT_EQ(folder_entries(out()), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(read_file(victim), "the user's own file\n");
}

}  // namespace
}  // namespace veltrane::commands
