// Exporting 20 stations x 100 years of daily means, both variables (about 1.46 million rows),
// from a HYDAT archive, end to end through `export_data`: retrieval, rows, hash and sidecar.
// Reported: the rows per second of the whole export; the time to the "write" event (the retrieval,
// with the rows of every station but the last written meanwhile) and from it to the reply (the
// rest of the rows, the hash and the sidecar); and the peak memory of the process during the
// export.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "century_archive.hpp"
#include "commands/export_commands.hpp"
#include "platform/http/client.hpp"
#include "platform/shell/host.hpp"
#include "platform/text/dates.hpp"
#include "storage/cache_database.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;
using Clock = std::chrono::steady_clock;

constexpr int kStations = 20;
constexpr int kFirstYear = 1921;
constexpr int kLastYear = 2020;

// The archive is built once, in a child process, so that the memory the builder held is not
// counted in the export's peak.
fs::path archive_folder() {
  static const fs::path folder = [] {
    const fs::path hydat = fs::temp_directory_path() / "veltrane-export-bench" / "hydat";
    const fs::path file = hydat / "Hydat.sqlite3";
    if (!fs::exists(file)) {
      const pid_t child = fork();
      if (child == 0) {
        bench::write_century_archive(file, kStations, kFirstYear, kLastYear);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    }
    return hydat;
  }();
  return folder;
}

// The resident high-water mark of the process, in KiB; writing "5" to clear_refs resets it to
// the current resident size.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

void reset_peak_resident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds_between(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// Notes when the writing begins; the events themselves go nowhere.
class TimingHost : public shell::Host {
 public:
  void emit(std::string_view, std::string payload) override {
    if (payload.find("\"phase\":\"write\"") != std::string::npos) writing = Clock::now();
  }
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}

  Clock::time_point writing;
};

// A folder of this run's own beside the shared archive, so that runs at the same time do not
// write each other's files; it goes with the run.
struct WorkFolder {
  WorkFolder() {
    std::string pattern = (archive_folder().parent_path() / "work-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

void BM_ExportDailyMeans20Stations100Years(benchmark::State& state) {
  const fs::path hydat = archive_folder();
  const WorkFolder folder;
  const fs::path& work = folder.path;

  AppState app;
  app.cache_db_path = work / "veltrane-cache.sqlite3";
  app.cache_connections = storage::make_cache_connections();  // as setup makes it
  if (!storage::open_cache(app.cache_db_path)) std::abort();
  app.hydat_dir = hydat;
  app.http_client = std::make_shared<http::Client>(http::Client::create({}).value());
  app.cancelled_jobs = std::make_shared<CancelledJobs>();

  ExportRequest request;
  request.job_id = "bench";
  request.path = (work / "flows.csv").string();
  for (int s = 0; s < kStations; ++s)
    request.data.station_numbers.push_back(bench::century_station_number(s));
  request.data.start_date = std::to_string(kFirstYear) + "-01-01";
  request.data.end_date = std::to_string(kLastYear) + "-12-31";
  request.data.variables = {HydrometricVariable::discharge, HydrometricVariable::level};
  request.data.source = SourcePreference::hydat;

  TimingHost host;
  double rows = 0, total_s = 0, writer_s = 0, peak_mib = 0, bytes = 0;
  for (auto _ : state) {
    reset_peak_resident();
    const auto start = Clock::now();
    auto result = commands::export_data(app, host, request);
    const auto end = Clock::now();
    const double seconds = seconds_between(start, end);
    const double writer = seconds_between(host.writing, end);
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    peak_mib += peak_resident_kib() / 1024.0;
    rows += static_cast<double>(result->row_count);
    bytes += static_cast<double>(fs::file_size(request.path));
    total_s += seconds;
    writer_s += writer;
    state.SetIterationTime(seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows"] = rows / n;
  state.counters["csv_MiB"] = bytes / n / (1024 * 1024);
  state.counters["rows_per_s"] = rows / total_s;
  state.counters["retrieve_ms"] = 1000 * (total_s - writer_s) / n;
  state.counters["writer_ms"] = 1000 * writer_s / n;
  state.counters["peak_MiB"] = peak_mib / n;
}
BENCHMARK(BM_ExportDailyMeans20Stations100Years)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
