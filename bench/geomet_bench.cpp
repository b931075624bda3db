// Refreshing the hydrometric catalog of 10,000 stations (one page) and of 50,000 (five pages)
// from the loopback fake upstream into a real cache database, beside a plain download of the
// same pages, and by its steps: the pages over HTTP, their decoding into records, and the
// replacement in the cache, which finds the catalog it stores already there; and replacements by
// a catalog with a share of its rows changed, a few or all. The runs interleave in random order,
// each repeated, and report their medians, so that a refresh and its download share the machine's
// state.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/contexts.hpp"
#include "commands/geomet_commands.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "geomet/catalog_refresh.hpp"
#include "geomet/collections.hpp"
#include "geomet/page_decoding.hpp"
#include "interleaved.hpp"
#include "storage/cache_database.hpp"
#include "storage/station_catalog.hpp"

namespace {

using namespace veltrane;

constexpr const char* kCollection = "hydrometric-stations";

// The fake with a catalog of `stations`, a client, and a cache in a fresh folder, for the whole
// run; one refresh at the start records the pages a refresh reads.
class Setting {
 public:
  explicit Setting(std::size_t stations) : stations_(stations) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    upstream_.geomet().set_features(kCollection, fake::generated_hydrometric_stations(stations));
    std::string folder =
        (std::filesystem::temp_directory_path() / "veltrane-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    folder_ = folder;
    state_.cache_db_path = folder_ / "veltrane-cache.sqlite3";
    state_.cache_connections = storage::make_cache_connections();  // as setup makes it
    if (!storage::open_cache(state_.cache_db_path)) std::abort();
    state_.http_client = std::make_shared<http::Client>(http::Client::create().value());
    state_.services.geomet_url = upstream_.geomet_url();
    upstream_.clear_requests();
    if (!commands::refresh_station_catalog(state_)) std::abort();
    page_urls_ = upstream_.request_urls();
  }
  ~Setting() { std::filesystem::remove_all(folder_); }

  const AppState& state() const { return state_; }
  std::size_t stations() const { return stations_; }
  const std::vector<std::string>& page_urls() const { return page_urls_; }

  std::vector<std::string> download() const {
    std::vector<std::string> bodies;
    for (const std::string& url : page_urls_) {
      auto body = geomet::get_geomet_answer(commands::geomet_service(state_), url);
      if (!body) return {};
      bodies.push_back(std::move(*body));
    }
    return bodies;
  }

 private:
  std::size_t stations_;
  fake::FakeUpstream upstream_;
  std::filesystem::path folder_;
  AppState state_;
  std::vector<std::string> page_urls_;
};

Setting& setting(const benchmark::State& state) {
  static std::map<std::size_t, std::unique_ptr<Setting>> settings;
  const auto stations = static_cast<std::size_t>(state.range(0));
  auto& kept = settings[stations];
  if (!kept) kept = std::make_unique<Setting>(stations);
  return *kept;
}

std::vector<StationRecord> decode(const std::vector<std::string>& bodies) {
  std::vector<StationRecord> records;
  for (const std::string& body : bodies) {
    auto page = geomet::parse_station_collection(body);
    if (!page) return {};
    auto decoded = geomet::station_records_from_features(std::move(page->features));
    records.insert(records.end(), std::make_move_iterator(decoded.begin()),
                   std::make_move_iterator(decoded.end()));
  }
  return records;
}

void RefreshStationCatalog(benchmark::State& state) {
  const Setting& s = setting(state);
  for (auto _ : state) {
    auto status = commands::refresh_station_catalog(s.state());
    if (!status || status->station_count != s.stations()) state.SkipWithError("refresh failed");
  }
}

// The same pages as the refresh reads, each read whole, nothing done with them.
void DownloadStationPages(benchmark::State& state) {
  const Setting& s = setting(state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto bodies = s.download();
    if (bodies.size() != s.page_urls().size()) state.SkipWithError("download failed");
    bytes = 0;
    for (const auto& body : bodies)
      bytes += body.size();
  }
  state.counters["pages"] = static_cast<double>(s.page_urls().size());
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void DecodeStationPages(benchmark::State& state) {
  const Setting& s = setting(state);
  const auto bodies = s.download();
  for (auto _ : state) {
    auto records = decode(bodies);
    if (records.size() != s.stations()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(records.data());
  }
}

// The pass over each page that finds its next link and its features' texts, which the next
// download waits for.
void OutlineStationPages(benchmark::State& state) {
  const Setting& s = setting(state);
  const auto bodies = s.download();
  for (auto _ : state) {
    std::size_t features = 0;
    for (const std::string& body : bodies) {
      const auto outline = geomet::outline_page(body);
      if (!outline) state.SkipWithError("outline failed");
      features += outline ? outline->features.size() : 0;
    }
    if (features != s.stations()) state.SkipWithError("outline failed");
  }
}

// The features of each page decoded in pieces on several threads, as a refresh decodes them.
void DecodeStationPiecesAside(benchmark::State& state) {
  const Setting& s = setting(state);
  const auto bodies = s.download();
  std::vector<geomet::PageOutline> outlines;
  for (const std::string& body : bodies)
    outlines.push_back(*geomet::outline_page(body));
  for (auto _ : state) {
    std::size_t features = 0;
    for (const auto& outline : outlines) {
      geomet::FeaturePieces<std::vector<geomet::Feature<geomet::StationProperties>>> pieces(
          outline.features);
      {
        TaskGroup group(run_on_own_thread);
        for (std::size_t piece = 0; piece < pieces.count(); ++piece)
          group.add([&pieces] { pieces.decode_untaken(); });
        group.wait();
      }
      const auto page = pieces.take();
      features += page ? page->size() : 0;
    }
    if (features != s.stations()) state.SkipWithError("decode failed");
  }
}

void ReplaceStationCatalog(benchmark::State& state) {
  const Setting& s = setting(state);
  const auto records = decode(s.download());
  for (auto _ : state) {
    auto status = storage::replace_station_catalog(s.state().cache_db_path, records, system_now());
    if (!status) state.SkipWithError("replace failed");
  }
}

// The stored catalog and the next one differ in `changed` rows of each hundred (a name), so
// that each replacement writes that share of the rows.
void ReplaceChangedStationCatalog(benchmark::State& state) {
  const Setting& s = setting(state);
  const auto served = decode(s.download());
  const auto percent = static_cast<std::size_t>(state.range(1));
  std::vector<StationRecord> changed = served;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i % 100 < percent) changed[i].name += " (renamed)";
  }
  bool even = false;
  for (auto _ : state) {
    even = !even;
    const auto& records = even ? changed : served;
    auto status = storage::replace_station_catalog(s.state().cache_db_path, records, system_now());
    if (!status) state.SkipWithError("replace failed");
  }
  // Leaves the served catalog stored, as the other runs expect.
  if (even && !storage::replace_station_catalog(s.state().cache_db_path, served, system_now()))
    state.SkipWithError("replace failed");
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
  b->MinTime(0.5)->Repetitions(9)->ReportAggregatesOnly(true);
}

BENCHMARK(RefreshStationCatalog)->Apply(sizes);
BENCHMARK(DownloadStationPages)->Apply(sizes);
BENCHMARK(DecodeStationPages)->Apply(sizes);
BENCHMARK(OutlineStationPages)->Apply(sizes);
BENCHMARK(DecodeStationPiecesAside)->Apply(sizes);
BENCHMARK(ReplaceStationCatalog)->Apply(sizes);
BENCHMARK(ReplaceChangedStationCatalog)
    ->ArgsProduct({{50000}, {1, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return veltrane::bench::run_interleaved(argc, argv);
}
