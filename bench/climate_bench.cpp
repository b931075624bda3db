// A daily climate series of 30 years for one station (10,958 items, two pages of the loopback
// fake) through `query_climate_series`, from the request to the reply text, and the decoding of
// the two pages measured apart, with its throughput.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/climate_series.hpp"
#include "commands/contexts.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "geomet/climate_observations.hpp"
#include "geomet/collections.hpp"
#include "geomet/observations.hpp"
#include "storage/cache_database.hpp"
#include "storage/climate_catalog.hpp"

namespace {

using namespace veltrane;

constexpr std::int64_t kStnId = 5415;
constexpr text::Date kFirst{1995, 1, 1};
// 30 years of 365 days plus 8 leap days. DecodeClimatePages checks its result against this count.
constexpr std::size_t kDays = 10958;  // 1995-01-01 to 2024-12-31

// The fake with the station's items, a client, and a cache holding the station.
class Setting {
 public:
  Setting() {
    // A proxy set in the environment could otherwise take the requests meant for the loopback
    // fake.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    upstream_.geomet().set_features("climate-daily",
                                    fake::generated_climate_daily(kStnId, kFirst, kDays));
    std::string folder =
        (std::filesystem::temp_directory_path() / "veltrane-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the path is stored only afterwards.
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    folder_ = folder;
    state_.cache_db_path = folder_ / "veltrane-cache.sqlite3";
    state_.cache_connections = storage::make_cache_connections();  // as setup makes it
    if (!storage::open_cache(state_.cache_db_path)) std::abort();
    ClimateStationRecord station;
    station.stn_id = kStnId;
    station.climate_identifier = "6105976";
    if (!storage::replace_climate_catalog(state_.cache_db_path, std::vector{station},
                                          system_now())) {
      std::abort();
    }
    state_.http_client = std::make_shared<http::Client>(http::Client::create().value());
    // The fake's address is known only once it runs, so it is taken from the object.
    state_.services.geomet_url = upstream_.geomet_url();
  }
  ~Setting() { std::filesystem::remove_all(folder_); }

  const AppState& state() const { return state_; }
  ClimateDataRequest request() const {
    return {{kStnId},
            "1995-01-01",
            "2024-12-31",
            ClimateResolution::daily,
            {ClimateVariable::mean_temp, ClimateVariable::max_temp, ClimateVariable::min_temp,
             ClimateVariable::total_precip}};
  }
  // The bodies of the pages the query reads.
  std::vector<std::string> pages() const {
    // Follows the next links from the first URL until a page has none. If that URL cannot be made,
    // the list stays empty and DecodeClimatePages reports a wrong point count.
    std::vector<std::string> bodies;
    const geomet::GeometService service = commands::geomet_service(state_);
    auto url = geomet::climate_items_url(service.base_url, kStnId, "1995-01-01", "2024-12-31",
                                         ClimateResolution::daily);
    std::optional<std::string> next = url ? std::optional(*url) : std::nullopt;
    while (next) {
      auto body = geomet::get_geomet_answer(service, *next);
      if (!body) std::abort();
      auto page = geomet::parse_climate_daily_collection(*body);
      if (!page) std::abort();
      next = geomet::next_link(page->links);
      bodies.push_back(std::move(*body));
    }
    return bodies;
  }

 private:
  // Declared first, so the fake is destroyed last, after the state that holds the client talking
  // to it.
  fake::FakeUpstream upstream_;
  std::filesystem::path folder_;
  AppState state_;
};

// Made on first use and shared by both benchmarks. Each calls it before its loop, so the set-up is
// not timed; the folder is removed when the program exits.
Setting& setting() {
  static Setting instance;
  return instance;
}

// Times the whole path, including the HTTP exchange with the fake. The reply size reported is that
// of the last iteration.
void QueryClimateSeries(benchmark::State& state) {
  const ClimateDataRequest request = setting().request();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = commands::query_climate_series(setting().state(), request);
    if (!reply) state.SkipWithError("query failed");
    bytes = reply ? reply->size() : 0;
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["items"] = static_cast<double>(kDays);
}
BENCHMARK(QueryClimateSeries)->Unit(benchmark::kMillisecond)->MinTime(2);

// With VELTRANE_BENCH_PAGES set to a folder, the pages are also written there as page-N.json, so
// that another decoder can be timed on the same bytes.
void save_pages(const std::vector<std::string>& bodies) {
  // Without the variable nothing is written. The folder must exist already, since opening a stream
  // does not create it; numbering starts at page-0.json.
  const char* folder = std::getenv("VELTRANE_BENCH_PAGES");
  if (folder == nullptr) return;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    std::ofstream out(std::filesystem::path(folder) / ("page-" + std::to_string(i) + ".json"),
                      std::ios::binary);
    out << bodies[i];
  }
}

// Fetches and saves the pages once, before timing, so the loop measures only parsing and
// collecting, with no HTTP.
void DecodeClimatePages(benchmark::State& state) {
  const auto bodies = setting().pages();
  save_pages(bodies);
  std::size_t bytes = 0;
  for (const auto& body : bodies)
    bytes += body.size();
  for (auto _ : state) {
    std::size_t points = 0;
    for (const auto& body : bodies) {
      auto page = geomet::parse_climate_daily_collection(body);
      if (!page) state.SkipWithError("decode failed");
      // The features can be moved out because the page is parsed afresh in each iteration.
      points +=
          geomet::collect_climate_daily_observations(kStnId, std::move(page->features)).size();
    }
    // The pages together must give 10,958 points, so a decoder that drops items shows up as an
    // error and not as a faster time.
    if (points != kDays) state.SkipWithError("wrong point count");
  }
  // One iteration decodes every page, so the total is iterations times the bytes of all pages,
  // from which the library works out the throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["pages"] = static_cast<double>(bodies.size());
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(DecodeClimatePages)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
