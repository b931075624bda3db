// Daily means of 100 years of HYDAT data, both variables (36,525 points a station), through the
// series dispatcher under "auto": `query_series` for one station from the request to the reply
// text (about 7 MB), and `retrieve_series` for 20 stations without serialising. The request ends
// on the archive's last day, so no Water Office top-up is asked for. The two halves of the one
// station's call are timed apart too: the archive read into points, and the reply text of them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "century_archive.hpp"
#include "commands/series.hpp"
#include "hydat/hydat.hpp"
#include "platform/http/client.hpp"
#include "platform/json/rows.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/dates.hpp"
#include "storage/cache_database.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;

constexpr int kStations = 20;
constexpr int kFirstYear = 1925;
constexpr int kLastYear = 2024;

struct Bench {
  fs::path folder;
  AppState state;
};

void fail(const std::string& message) {
  std::fprintf(stderr, "series_bench: %s\n", message.c_str());
  std::exit(1);
}

// The archive of 20 stations, indexed as HYDAT indexes its daily tables, and a fresh cache.
Bench& bench() {
  static Bench made = [] {
    Bench b;
    b.folder = fs::temp_directory_path() / "veltrane-series-bench";
    fs::remove_all(b.folder);
    const fs::path archive = b.folder / "hydat" / "Hydat.sqlite3";
    bench::write_century_archive(archive, kStations, kFirstYear, kLastYear);
    bench::index_century_archive(archive);

    b.state.cache_db_path = storage::cache_database_path(b.folder / "data");
    b.state.cache_connections = storage::make_cache_connections();  // as setup makes it
    if (auto opened = storage::open_cache(b.state.cache_db_path); !opened) {
      fail(opened.error().message());
    }
    b.state.hydat_dir = b.folder / "hydat";
    auto client = http::Client::create();
    if (!client) fail(client.error().text());
    b.state.http_client = std::make_shared<http::Client>(std::move(client).value());
    b.state.cancelled_jobs = std::make_shared<CancelledJobs>();
    // Nothing may be asked of the network; these addresses would refuse at once.
    b.state.services = {"http://127.0.0.1:9/collections", "http://127.0.0.1:9",
                        "http://127.0.0.1:9"};
    return b;
  }();
  return made;
}

DataRequest daily_request(int stations) {
  return bench::century_request(stations, kFirstYear, kLastYear);
}

void BM_QuerySeriesDailyMeansOneStation(benchmark::State& state) {
  Bench& b = bench();
  const DataRequest request = daily_request(1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = commands::query_series(b.state, request);
    if (!reply) fail(reply.error().message());
    bytes = reply->size();
    benchmark::DoNotOptimize(reply->data());
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_QuerySeriesDailyMeansOneStation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HydatDailyValuesOneStation(benchmark::State& state) {
  Bench& b = bench();
  const DataRequest request = daily_request(1);
  const DatePeriod period{*text::parse_date(request.start_date),
                          *text::parse_date(request.end_date)};
  const fs::path archive = b.state.hydat_dir / "Hydat.sqlite3";
  for (auto _ : state) {
    auto opened = hydat::open_hydat_archive(archive);
    if (!opened) fail(opened.error().message());
    auto points =
        hydat::hydat_daily_values(*opened, request.station_numbers[0], period, request.variables);
    if (!points) fail(points.error().message());
    benchmark::DoNotOptimize(points->data());
  }
}
BENCHMARK(BM_HydatDailyValuesOneStation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReplyTextOneStation(benchmark::State& state) {
  Bench& b = bench();
  auto series = commands::retrieve_series(b.state, daily_request(1));
  if (!series) fail(series.error().message());
  for (auto _ : state) {
    std::string reply = reply_text(*series);
    benchmark::DoNotOptimize(reply.data());
  }
}
BENCHMARK(BM_ReplyTextOneStation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the headless shell adds to a century's large reply before it crosses.
void BM_RowsFormOneStation(benchmark::State& state) {
  Bench& b = bench();
  auto reply = commands::query_series(b.state, daily_request(1));
  if (!reply) fail(reply.error().message());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto rows = json::rows_form(*reply);
    if (!rows) fail("the century has no rows form");
    bytes = rows->size();
    benchmark::DoNotOptimize(rows->data());
  }
  state.counters["reply_MB"] = static_cast<double>(reply->size()) / 1e6;
  state.counters["rows_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RowsFormOneStation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RetrieveSeriesDailyMeansTwentyStations(benchmark::State& state) {
  Bench& b = bench();
  const DataRequest request = daily_request(kStations);
  std::size_t points = 0;
  for (auto _ : state) {
    auto series = commands::retrieve_series(b.state, request);
    if (!series) fail(series.error().message());
    points = 0;
    for (const StationSeries& one : *series)
      points += one.points.size();
    benchmark::DoNotOptimize(series->data());
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_RetrieveSeriesDailyMeansTwentyStations)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
