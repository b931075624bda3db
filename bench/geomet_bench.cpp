// Refreshing the hydrometric catalog of 10,000 stations (one page) from the loopback fake
// upstream into a real cache database, end to end and by its steps: the answer over HTTP, its
// decoding into records, and the replacement in the cache.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "commands/geomet_commands.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "geomet/catalog_refresh.hpp"
#include "geomet/collections.hpp"
#include "storage/cache_database.hpp"
#include "storage/station_catalog.hpp"

namespace {

using namespace veltrane;

constexpr std::size_t kStations = 10000;

// The fake with its catalog, a client, and a cache in a fresh folder, for the whole run.
class Setting {
 public:
  Setting() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    upstream_.geomet().set_features("hydrometric-stations",
                                    fake::generated_hydrometric_stations(kStations));
    std::string folder =
        (std::filesystem::temp_directory_path() / "veltrane-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    folder_ = folder;
    state_.cache_db_path = folder_ / "veltrane-cache.sqlite3";
    state_.cache_readers = storage::make_cache_readers();  // as setup makes it
    if (!storage::open_cache(state_.cache_db_path)) std::abort();
    state_.http_client = std::make_shared<http::Client>(http::Client::create().value());
    state_.services.geomet_url = upstream_.geomet_url();
  }
  ~Setting() { std::filesystem::remove_all(folder_); }

  const AppState& state() const { return state_; }
  std::string first_url() const {
    return geomet::catalog_items_url(state_.services.geomet_url, "hydrometric-stations");
  }

 private:
  fake::FakeUpstream upstream_;
  std::filesystem::path folder_;
  AppState state_;
};

Setting& setting() {
  static Setting instance;
  return instance;
}

void RefreshStationCatalog(benchmark::State& state) {
  for (auto _ : state) {
    auto status = commands::refresh_station_catalog(setting().state());
    if (!status || status->station_count != kStations) state.SkipWithError("refresh failed");
  }
}
BENCHMARK(RefreshStationCatalog)->Unit(benchmark::kMillisecond)->MinTime(2);

void FetchStationPage(benchmark::State& state) {
  const auto url = setting().first_url();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = geomet::get_geomet_answer(*setting().state().http_client, url);
    if (!body) state.SkipWithError("fetch failed");
    bytes = body ? body->size() : 0;
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(FetchStationPage)->Unit(benchmark::kMillisecond)->MinTime(2);

void DecodeStationPage(benchmark::State& state) {
  const auto body =
      geomet::get_geomet_answer(*setting().state().http_client, setting().first_url());
  for (auto _ : state) {
    auto page = geomet::parse_station_collection(*body);
    if (!page) state.SkipWithError("decode failed");
    auto records = geomet::station_records_from_features(std::move(page->features));
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(DecodeStationPage)->Unit(benchmark::kMillisecond)->MinTime(2);

void ReplaceStationCatalog(benchmark::State& state) {
  const auto body =
      geomet::get_geomet_answer(*setting().state().http_client, setting().first_url());
  const auto records =
      geomet::station_records_from_features(geomet::parse_station_collection(*body)->features);
  for (auto _ : state) {
    auto status =
        storage::replace_station_catalog(setting().state().cache_db_path, records, system_now());
    if (!status) state.SkipWithError("replace failed");
  }
}
BENCHMARK(ReplaceStationCatalog)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
