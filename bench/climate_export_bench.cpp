// `export_climate_data` of 20 (or the given number of) climate stations x 30 years of daily values,
// all 13 variables, against the loopback fake. The fake serves from a process of its own, and every
// round exports in a fresh process, so that the peak resident memory reported is the exporting
// program's alone. Per round it prints the rows written, the retrieval time, the rows per second of
// the write phase (from the "write" event to the end of the sidecar) and end to end, the peak
// resident memory before the export (the program's fixed cost) and after it, and the CSV's SHA-256
// (the clock is fixed, so the same code writes the same bytes); then the medians.
//   build-bench/bench/climate_export_bench [rounds [stations]]

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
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

constexpr std::size_t kDays = 10958;  // 1995-01-01 to 2024-12-31
constexpr std::int64_t kFirstId = 5000;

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

// What an export process hands back through its pipe.
struct Round {
  bool ok = false;
  std::uint64_t rows = 0;
  double retrieval_s = 0;
  double write_s = 0;
  double total_s = 0;
  long fixed_kib = 0;
  long peak_kib = 0;
  std::uint64_t csv_bytes = 0;
  std::array<char, 65> sha256{};
};

bool write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The fake's process: serves the generated items, sends its GeoMet address through `out`, and
// stops when `stop` reaches its end (the bench closed it or ended).
[[noreturn]] void serve(int out, int stop, std::size_t stations) {
  {
    fake::FakeUpstream upstream;
    std::vector<json::Value> items;
    for (std::size_t i = 0; i < stations; ++i) {
      const std::int64_t id = kFirstId + static_cast<std::int64_t>(i);
      for (auto& item : fake::generated_climate_daily(id, {1995, 1, 1}, kDays))
        items.push_back(std::move(item));
    }
    upstream.geomet().set_features("climate-daily", std::move(items));
    const std::string url = upstream.geomet_url() + "\n";
    write_all(out, url.data(), url.size());
    close(out);
    char ignored = 0;
    while (read(stop, &ignored, 1) > 0) {
    }
  }
  _exit(0);
}

std::optional<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

ClimateExportRequest export_request(const std::string& folder, std::size_t stations) {
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < stations; ++i)
    ids.push_back(kFirstId + static_cast<std::int64_t>(i));
  std::vector<ClimateVariable> all;
  for (std::size_t v = 0; v < 13; ++v)
    all.push_back(static_cast<ClimateVariable>(v));
  return ClimateExportRequest{
      "bench", folder + "/climate.csv",
      ClimateDataRequest{ids, "1995-01-01", "2024-12-31", ClimateResolution::daily, all}};
}

Round export_once(const std::string& folder, const std::string& geomet_url, std::size_t stations) {
  AppState state;
  state.cache_db_path = std::filesystem::path(folder) / "veltrane-cache.sqlite3";
  state.cache_connections = storage::make_cache_connections();  // as setup makes it
  state.http_client = std::make_shared<http::Client>(http::Client::create().value());
  state.cancelled_jobs = std::make_shared<CancelledJobs>();
  state.services.geomet_url = geomet_url;
  const text::Instant fixed_now{std::chrono::seconds(1781265600)};  // 2026-06-12T12:00:00Z
  state.now = [fixed_now] { return fixed_now; };
  const ClimateExportRequest request = export_request(folder, stations);

  Round round;
  round.fixed_kib = peak_rss_kib();
  TimingHost host;
  const auto start = Steady::now();
  auto result = commands::export_climate_data(state, host, request);
  const auto end = Steady::now();
  round.peak_kib = peak_rss_kib();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message().c_str());
    return round;
  }
  round.ok = true;
  round.rows = result->row_count;
  round.retrieval_s = std::chrono::duration<double>(host.write_began - start).count();
  round.write_s = std::chrono::duration<double>(end - host.write_began).count();
  round.total_s = std::chrono::duration<double>(end - start).count();
  round.csv_bytes = std::filesystem::file_size(result->path);
  std::snprintf(round.sha256.data(), round.sha256.size(), "%s", result->sha256.c_str());
  return round;
}

// Runs one export in a child process, which holds nothing of the rounds before.
Round export_in_fresh_process(const std::string& folder, const std::string& geomet_url,
                              std::size_t stations) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const Round round = export_once(folder, geomet_url, stations);
    write_all(pipe_fds[1], &round, sizeof round);
    _exit(round.ok ? 0 : 1);
  }
  close(pipe_fds[1]);
  Round round;
  if (!read_all(pipe_fds[0], &round, sizeof round)) round = Round{};
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return round;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::size_t stations =
      argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 20;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);

  int address[2], stop[2];
  if (pipe(address) != 0 || pipe(stop) != 0) return 1;
  std::fflush(nullptr);
  const pid_t server = fork();
  if (server == 0) {
    close(address[0]);
    close(stop[1]);
    serve(address[1], stop[0], stations);
  }
  close(address[1]);
  close(stop[0]);
  const auto geomet_url = read_line(address[0]);
  close(address[0]);
  if (!geomet_url) return 1;

  std::string folder = (std::filesystem::temp_directory_path() / "veltrane-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  std::vector<ClimateStationRecord> catalog;
  for (std::size_t i = 0; i < stations; ++i) {
    ClimateStationRecord station;
    station.stn_id = kFirstId + static_cast<std::int64_t>(i);
    station.climate_identifier = "61" + std::to_string(station.stn_id);
    catalog.push_back(station);
  }
  const auto cache = std::filesystem::path(folder) / "veltrane-cache.sqlite3";
  if (!storage::open_cache(cache) ||
      !storage::replace_climate_catalog(cache, catalog, system_now()))
    return 1;

  std::printf(
      "%zu stations x %zu days, all 13 daily variables; the points as ClimatePoint: %.0f MB "
      "before their texts\n",
      stations, kDays, static_cast<double>(stations * kDays * sizeof(ClimatePoint)) / 1e6);
  std::vector<double> retrieval, write_rate, total_rate, fixed, peak, beyond;
  int status = 0;
  for (int r = 0; r < rounds; ++r) {
    const Round round = export_in_fresh_process(folder, *geomet_url, stations);
    if (!round.ok) {
      status = 1;
      break;
    }
    const double rows = static_cast<double>(round.rows);
    std::printf(
        "round %d: %llu rows, CSV %.1f MB, retrieval %.2f s, write %.3f s (%.0f rows/s), "
        "end to end %.0f rows/s, peak RSS %ld KiB (%ld KiB before the export), sha256 %s\n",
        r + 1, static_cast<unsigned long long>(round.rows),
        static_cast<double>(round.csv_bytes) / 1e6, round.retrieval_s, round.write_s,
        rows / round.write_s, rows / round.total_s, round.peak_kib, round.fixed_kib,
        round.sha256.data());
    retrieval.push_back(round.retrieval_s);
    write_rate.push_back(rows / round.write_s);
    total_rate.push_back(rows / round.total_s);
    fixed.push_back(static_cast<double>(round.fixed_kib) / 1024);
    peak.push_back(static_cast<double>(round.peak_kib) / 1024);
    beyond.push_back(static_cast<double>(round.peak_kib - round.fixed_kib) / 1024);
  }
  if (status == 0) {
    std::printf(
        "median of %d: retrieval %.2f s, write %.0f rows/s, end to end %.0f rows/s, "
        "peak RSS %.1f MiB, %.1f MiB beyond the %.1f MiB before the export\n",
        rounds, median(retrieval), median(write_rate), median(total_rate), median(peak),
        median(beyond), median(fixed));
  }
  close(stop[1]);
  waitpid(server, nullptr, 0);
  std::filesystem::remove_all(folder);
  return status;
}
