// Peak memory and time of `query_series` for many stations' century of daily flows and levels
// (36,525 points a station) from an installed archive, each count in a fresh process of its own so
// that the peak resident memory is that one call's: the program's start, the archive read and the
// reply text.
//
//   series_memory FOLDER STATIONS...    writes FOLDER/data/ca.veltrane.app/hydat/Hydat.sqlite3
//                                       with the most stations asked for (kept for the next
//                                       run), then prints a line per count
//   series_memory --child FOLDER N      one call, its reply's bytes and seconds on stdout
//
// bench/series_memory.sh runs it beside the same calls through the headless program.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "century_archive.hpp"
#include "child_process.hpp"
#include "commands/series.hpp"
#include "peak_memory.hpp"
#include "platform/http/client.hpp"
#include "storage/cache_database.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;

constexpr int kFirstYear = 1925;
constexpr int kLastYear = 2024;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "series_memory: %s\n", message.c_str());
  std::exit(1);
}

fs::path data_folder(const fs::path& folder) {
  return folder / "data" / "ca.veltrane.app";
}

// The archive of `stations` stations, written only when the one there holds fewer.
void ensure_archive(const fs::path& folder, int stations) {
  const fs::path archive = data_folder(folder) / "hydat" / "Hydat.sqlite3";
  const fs::path count_file = folder / "stations";
  if (fs::exists(archive) && fs::exists(count_file)) {
    std::FILE* in = std::fopen(count_file.c_str(), "r");
    int held = 0;
    const bool read = in && std::fscanf(in, "%d", &held) == 1;
    if (in) std::fclose(in);
    if (read && held >= stations) return;
  }
  fs::remove_all(folder);
  bench::write_century_archive(archive, stations, kFirstYear, kLastYear);
  bench::index_century_archive(archive);
  std::FILE* out = std::fopen(count_file.c_str(), "w");
  if (!out) fail("cannot write " + count_file.string());
  std::fprintf(out, "%d\n", stations);
  std::fclose(out);
}

DataRequest century_request(int stations) {
  return bench::century_request(stations, kFirstYear, kLastYear);
}

int run_child(const fs::path& folder, int stations) {
  AppState state;
  const fs::path data = data_folder(folder);
  state.cache_db_path = storage::cache_database_path(data);
  state.cache_connections = storage::make_cache_connections();  // as setup makes it
  if (auto opened = storage::open_cache(state.cache_db_path); !opened) {
    fail(opened.error().message());
  }
  state.hydat_dir = data / "hydat";
  auto client = http::Client::create();
  if (!client) fail(client.error().text());
  state.http_client = std::make_shared<http::Client>(std::move(client).value());
  // Nothing may be asked of the network; these addresses would refuse at once.
  state.services = {"http://127.0.0.1:9/collections", "http://127.0.0.1:9", "http://127.0.0.1:9"};
  const auto started = std::chrono::steady_clock::now();
  auto reply = commands::query_series(state, century_request(stations));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!reply) fail(reply.error().message());
  std::printf("%zu %.3f %ld\n", reply->size(), seconds, bench::own_peak_kib());
  return 0;
}

// One call in a process of its own: its reply's bytes, seconds and peak resident KiB.
struct Figures {
  std::size_t bytes = 0;
  double seconds = 0;
  long peak_kib = 0;
};

Figures run_in_child(const char* self, const fs::path& folder, int stations) {
  const auto text = bench::run_self({self, "--child", folder.string(), std::to_string(stations)});
  if (!text) fail("the child failed");
  Figures figures;
  if (std::sscanf(text->c_str(), "%zu %lf %ld", &figures.bytes, &figures.seconds,
                  &figures.peak_kib) != 3) {
    fail("the child printed no figures");
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--child") {
    return run_child(argv[2], std::atoi(argv[3]));
  }
  if (argc < 3) fail("usage: series_memory FOLDER STATIONS...");
  const fs::path folder = argv[1];
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i)
    counts.push_back(std::max(1, std::atoi(argv[i])));
  ensure_archive(folder, *std::ranges::max_element(counts));
  std::printf("%-9s %10s %9s %10s %14s\n", "stations", "reply MB", "seconds", "peak MiB",
              "peak - reply");
  for (const int stations : counts) {
    const Figures f = run_in_child(argv[0], folder, stations);
    const double reply_mib = static_cast<double>(f.bytes) / (1 << 20);
    const double peak_mib = static_cast<double>(f.peak_kib) / 1024;
    std::printf("%-9d %10.1f %9.2f %10.0f %14.0f\n", stations, static_cast<double>(f.bytes) / 1e6,
                f.seconds, peak_mib, peak_mib - reply_mib);
    std::fflush(stdout);
  }
  return 0;
}
