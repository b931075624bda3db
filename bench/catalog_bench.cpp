// `list_stations` over a cache of 10,000 stations, from the dispatcher to the reply text: the
// whole catalog, and the same walk with an ASCII search text, side by side with the sqlite3
// command line dumping the same table as JSON. Run with a warm page cache; the benchmarks run
// interleaved in random order, each repeated 25 times, and report their medians.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/task_pool.hpp"
#include "interleaved.hpp"
#include "platform/json/reader.hpp"
#include "storage/cache_database.hpp"
#include "storage/station_catalog.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;

class QuietHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

// Names like the catalog's, about one in twelve with accented letters.
std::vector<StationRecord> catalog(int count) {
  const char* rivers[] = {"BOW RIVER",      "RIVIÈRE DU LOUP",    "FRASER RIVER",
                          "OTTAWA RIVER",   "SASKATCHEWAN RIVER", "ATHABASCA RIVER",
                          "PEACE RIVER",    "ASSINIBOINE RIVER",  "RED RIVER",
                          "ST. JOHN RIVER", "COLUMBIA RIVER",     "MACKENZIE RIVER"};
  const char* provinces[] = {"AB", "QC", "BC", "ON", "SK", "AB",
                             "BC", "MB", "MB", "NB", "BC", "NT"};
  std::vector<StationRecord> records;
  for (int i = 0; i < count; ++i) {
    StationRecord r;
    char number[16];
    std::snprintf(number, sizeof number, "%02d%c%c%03d", i % 12 + 1, 'A' + i % 26,
                  'A' + (i / 26) % 26, i % 1000);
    r.station_number = number;
    r.name = std::string(rivers[i % 12]) + " NEAR STATION " + std::to_string(i);
    r.province = provinces[i % 12];
    r.status = i % 3 ? "Active" : "Discontinued";
    if (i % 2) r.contributor = "WATER SURVEY OF CANADA";
    if (i % 4) r.vertical_datum = "ASSUMED DATUM";
    r.real_time = i % 2 == 0;
    r.rhbn = i % 7 == 0;
    r.drainage_area_gross = 100.5 + i * 1.25;
    if (i % 3) r.drainage_area_effective = 50.25 + i;
    r.longitude = -140.0 + (i % 900) * 0.0971;
    r.latitude = 42.0 + (i % 500) * 0.0613;
    records.push_back(std::move(r));
  }
  return records;
}

class CatalogFixture {
 public:
  CatalogFixture() : dispatcher_(runtime_) {
    std::string pattern = (fs::temp_directory_path() / "veltrane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    state_.cache_db_path = folder_ / "veltrane-cache.sqlite3";
    state_.cache_connections = storage::make_cache_connections();  // as setup makes it
    state_.cancelled_jobs = std::make_shared<CancelledJobs>();
    // As the program does: blocking work goes to a pool, not a thread of its own each time.
    state_.run_blocking = [this](std::function<void()> work) { blocking_.spawn(std::move(work)); };
    if (!storage::open_cache(state_.cache_db_path)) std::abort();
    if (!storage::replace_station_catalog(state_.cache_db_path, catalog(10000), system_now()))
      std::abort();
    app::register_commands(dispatcher_, false);
    dispatcher_.attach(state_, host_);
  }
  const fs::path& cache_path() const { return state_.cache_db_path; }

  ~CatalogFixture() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::size_t list(const json::Value& args) {
    std::size_t size = 0;
    dispatcher_.invoke({"list_stations", args, shell::Responder([&](bool ok, std::string text) {
                          if (!ok) std::abort();
                          size = text.size();
                        })});
    return size;
  }

 private:
  fs::path folder_;
  AppState state_;
  QuietHost host_;
  app::TaskPool runtime_;
  app::TaskPool blocking_;
  app::Dispatcher dispatcher_;
};

CatalogFixture& fixture() {
  static CatalogFixture instance;
  return instance;
}

void run(benchmark::State& state, const char* args_json) {
  const json::Value args = *json::parse(args_json);
  std::size_t bytes = 0;
  for (auto _ : state)
    bytes = fixture().list(args);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_ListStationsAll(benchmark::State& state) {
  run(state, R"({"query":{}})");
}

// A river's stations: one in twelve.
void BM_ListStationsAsciiSearch(benchmark::State& state) {
  run(state, R"({"query":{"search":"Bow River"}})");
}

// The worst ASCII search: nearly every name holds it, so nearly the whole catalog is written.
void BM_ListStationsAsciiSearchMostMatch(benchmark::State& state) {
  run(state, R"({"query":{"search":"river"}})");
}

void BM_ListStationsUnicodeSearch(benchmark::State& state) {
  run(state, R"({"query":{"search":"Rivière"}})");
}

// Every row read and filtered, none written: the reading side of the list alone.
void BM_ListStationsNoneMatch(benchmark::State& state) {
  run(state, R"({"query":{"provinces":["XX"]}})");
}

// The connection and the statement alone.
void BM_ListStationsNone(benchmark::State& state) {
  run(state, R"({"query":{"limit":0}})");
}

// What a user would pick to read the same rows as JSON: the sqlite3 shell, read to the end.
void BM_Sqlite3JsonDump(benchmark::State& state) {
  const std::string command = "sqlite3 -json '" + fixture().cache_path().string() +
                              "' 'SELECT * FROM stations ORDER BY station_number'";
  std::size_t bytes = 0;
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) std::abort();
    bytes = 0;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
      bytes += n;
    if (pclose(pipe) != 0) std::abort();
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_Sqlite3JsonDump)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListStationsAll)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListStationsAsciiSearch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListStationsAsciiSearchMostMatch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListStationsUnicodeSearch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListStationsNoneMatch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListStationsNone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  return veltrane::bench::run_interleaved(argc, argv);
}
