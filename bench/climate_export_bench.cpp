// `export_climate_data` of 20 climate stations x 30 years of daily values, all 13 variables,
// against the loopback fake. Prints the rows written, the rows per second from the "write" event
// to the end of the flush and sidecar, the retrieval time, and the peak resident memory before
// and after the export (the in-process fake's items included in both).
//   build-bench/bench/climate_export_bench [rounds]

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/export_commands.hpp"
#include "core/clock.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "platform/http/client.hpp"
#include "platform/shell/host.hpp"
#include "storage/cache_database.hpp"
#include "storage/climate_catalog.hpp"

namespace {

using namespace veltrane;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kStations = 20;
constexpr std::size_t kDays = 10958;  // 1995-01-01 to 2024-12-31

// Notes when the write phase begins.
class TimingHost : public shell::Host {
 public:
  void emit(std::string_view, std::string payload) override {
    if (payload.find("\"phase\":\"write\"") != std::string::npos) write_began = Steady::now();
  }
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
  Steady::time_point write_began;
};

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  fake::FakeUpstream upstream;
  std::vector<json::Value> items;
  std::vector<std::int64_t> ids;
  std::vector<ClimateStationRecord> catalog;
  for (std::size_t i = 0; i < kStations; ++i) {
    const std::int64_t id = 5000 + static_cast<std::int64_t>(i);
    ids.push_back(id);
    ClimateStationRecord station;
    station.stn_id = id;
    station.climate_identifier = "61" + std::to_string(id);
    catalog.push_back(station);
    for (auto& item : fake::generated_climate_daily(id, {1995, 1, 1}, kDays))
      items.push_back(std::move(item));
  }
  upstream.geomet().set_features("climate-daily", std::move(items));

  std::string folder = (std::filesystem::temp_directory_path() / "veltrane-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  AppState state;
  state.cache_db_path = std::filesystem::path(folder) / "veltrane-cache.sqlite3";
  if (!storage::open_cache(state.cache_db_path)) return 1;
  if (!storage::replace_climate_catalog(state.cache_db_path, catalog, system_now())) return 1;
  state.http_client = std::make_shared<http::Client>(http::Client::create().value());
  state.cancelled_jobs = std::make_shared<CancelledJobs>();
  state.services.geomet_url = upstream.geomet_url();
  state.now = system_now;

  std::vector<ClimateVariable> all;
  for (std::size_t v = 0; v < 13; ++v)
    all.push_back(static_cast<ClimateVariable>(v));
  const ClimateExportRequest request{
      "bench", folder + "/climate.csv",
      ClimateDataRequest{ids, "1995-01-01", "2024-12-31", ClimateResolution::daily, all}};

  std::printf("peak RSS before the first export: %ld KiB\n", peak_rss_kib());
  for (int round = 0; round < rounds; ++round) {
    TimingHost host;
    const auto start = Steady::now();
    auto result = commands::export_climate_data(state, host, request);
    const auto end = Steady::now();
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().message().c_str());
      return 1;
    }
    const double retrieve = std::chrono::duration<double>(host.write_began - start).count();
    const double write = std::chrono::duration<double>(end - host.write_began).count();
    std::printf(
        "round %d: %llu rows, retrieval %.2f s, write %.3f s, %.0f rows/s, "
        "CSV %.1f MB, peak RSS %ld KiB\n",
        round + 1, static_cast<unsigned long long>(result->row_count), retrieve, write,
        static_cast<double>(result->row_count) / write,
        static_cast<double>(std::filesystem::file_size(result->path)) / 1e6, peak_rss_kib());
  }
  std::filesystem::remove_all(folder);
  return 0;
}
