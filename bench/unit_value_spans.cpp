// Water Office unit values at the size the request limit allows, each case in a fresh process under
// a 4 GiB address-space limit (as `prlimit --as=4294967296` sets it), with its outcome, time and
// peak resident memory:
//   - `query_series` of 25 and of 55 stations x 18 months of 5-minute levels and discharges
//     (450 and 990 requests);
//   - `query_series` of one station whose one answer is 255 MiB of rows a second apart;
//   - `export_data` of the 55 stations' 18 months to CSV;
//   - given the program, `query_series` of the 55 stations through `veltrane --headless`, which
//     bench/unit_value_spans.mjs runs under prlimit and asks over its bridge.
// The answers are made as they are sent by a loopback server in this process, so that the server
// holds none of them.
//
//   unit_value_spans [FOLDER [PROGRAM]]     (default /tmp/veltrane-unit-value-spans; with
//                                           PROGRAM, run from the repository's top)

#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "commands/export_commands.hpp"
#include "commands/series.hpp"
#include "peak_memory.hpp"
#include "platform/http/client.hpp"
#include "platform/shell/host.hpp"
#include "platform/text/dates.hpp"
#include "storage/cache_database.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;

constexpr std::string_view kPath = "/services/real_time_data/csv/inline";
constexpr std::uint64_t kHugeAnswerBytes = std::uint64_t{255} << 20;
constexpr rlim_t kAddressLimit = rlim_t{4} << 30;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "unit_value_spans: %s\n", message.c_str());
  std::exit(1);
}

// Rows of both codes every five minutes of each asked day, one day a write.
void serve_days(const httplib::Request& request, httplib::Response& response) {
  const std::string station = request.get_param_value("stations[]");
  const auto first = text::parse_date(request.get_param_value("start_date").substr(0, 10));
  const auto last = text::parse_date(request.get_param_value("end_date").substr(0, 10));
  if (!first || !last) {
    response.status = 400;
    return;
  }
  const std::int64_t from = text::days_from_civil(*first);
  const std::int64_t to = text::days_from_civil(*last);
  response.set_chunked_content_provider("text/csv", [station, to, day = from, header = true](
                                                        size_t, httplib::DataSink& sink) mutable {
    if (day > to) {
      sink.done();
      return true;
    }
    std::string rows;
    if (header) rows = "\xEF\xBB\xBFID,Date,Parameter/Paramètre,Value/Valeur,Qualifier,Symbol\r\n";
    header = false;
    const std::string date = text::format_date(text::civil_from_days(day++));
    char row[128];
    for (int minute = 0; minute < 24 * 60; minute += 5) {
      for (const char* code : {"46", "47"}) {
        std::snprintf(row, sizeof row, "%s,%sT%02d:%02d:00Z,%s,%.3f,,\r\n", station.c_str(),
                      date.c_str(), minute / 60, minute % 60, code,
                      1.0 + 0.001 * minute + (code[1] == '7' ? 40.0 : 0.0));
        rows += row;
      }
    }
    return sink.write(rows.data(), rows.size());
  });
}

// One answer of 255 MiB, a second between its instants, whatever was asked.
void serve_huge(const httplib::Request& request, httplib::Response& response) {
  const std::string station = request.get_param_value("stations[]");
  response.set_chunked_content_provider(
      "text/csv", [station, second = std::int64_t{0}, sent = std::uint64_t{0}](
                      size_t, httplib::DataSink& sink) mutable {
        std::string rows;
        char row[128];
        while (rows.size() < (1 << 20)) {
          const std::int64_t day = text::days_from_civil({2025, 1, 1}) + second / 86400;
          const std::string date = text::format_date(text::civil_from_days(day));
          const std::int64_t in_day = second++ % 86400;
          for (const char* code : {"46", "47"}) {
            std::snprintf(row, sizeof row, "%s,%sT%02lld:%02lld:%02lldZ,%s,%.3f,,\r\n",
                          station.c_str(), date.c_str(), static_cast<long long>(in_day / 3600),
                          static_cast<long long>(in_day / 60 % 60),
                          static_cast<long long>(in_day % 60), code, 1.0 + 0.001 * in_day);
            rows += row;
          }
        }
        if (sent + rows.size() > kHugeAnswerBytes) rows.resize(kHugeAnswerBytes - sent);
        sent += rows.size();
        if (!rows.empty() && !sink.write(rows.data(), rows.size())) return false;
        if (sent >= kHugeAnswerBytes) sink.done();
        return true;
      });
}

DataRequest unit_value_request(int stations) {
  DataRequest request;
  for (int s = 0; s < stations; ++s) {
    char number[16];
    std::snprintf(number, sizeof number, "05UV%03d", s + 1);
    request.station_numbers.push_back(number);
  }
  request.start_date = "2024-01-01";
  request.end_date = "2025-06-30";
  request.variables = {HydrometricVariable::discharge, HydrometricVariable::level};
  request.source = SourcePreference::automatic;
  request.record_type = RecordType::unit_values;
  return request;
}

class QuietHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

// One case in this process, under the address-space limit: its outcome on stdout.
int run_child(const std::string& which, const std::string& url, const fs::path& folder) {
  const rlimit limit{kAddressLimit, kAddressLimit};
  if (setrlimit(RLIMIT_AS, &limit) != 0) fail("cannot limit the address space");
  AppState state;
  state.cache_db_path = storage::cache_database_path(folder / "data");
  state.cache_connections = storage::make_cache_connections();  // as setup makes it
  if (auto opened = storage::open_cache(state.cache_db_path); !opened) {
    fail(opened.error().message());
  }
  state.hydat_dir = folder / "no-hydat";
  auto client = http::Client::create();
  if (!client) fail(client.error().text());
  state.http_client = std::make_shared<http::Client>(std::move(client).value());
  state.cancelled_jobs = std::make_shared<CancelledJobs>();
  state.services = {"http://127.0.0.1:9/collections", "http://127.0.0.1:9", url};
  const int stations = which == "huge" ? 1 : std::atoi(which.c_str() + which.find('-') + 1);
  DataRequest request = unit_value_request(stations);
  if (which == "huge") request.end_date = request.start_date;

  const auto started = std::chrono::steady_clock::now();
  std::string outcome;
  if (which.starts_with("export")) {
    QuietHost host;
    auto exported = commands::export_data(
        state, host, ExportRequest{"bench", (folder / "unit-values.csv").string(), request});
    outcome = exported ? "exported " + std::to_string(exported->row_count) + " rows"
                       : "error: " + exported.error().message();
  } else {
    auto reply = commands::query_series(state, request);
    outcome = reply ? "replied " + std::to_string(reply->size() / 1'000'000) + " MB"
                    : "error: " + reply.error().message();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.1f %ld %s\n", seconds, bench::own_peak_kib(), outcome.c_str());
  return 0;
}

// The headless case, run by its script from the repository's top, as unit_value_spans.sh runs
// this benchmark.
std::optional<std::string> run_headless(const fs::path& program, const std::string& url,
                                        const fs::path& folder) {
  return bench::run_program(
      "node", {"node", "bench/unit_value_spans.mjs", "--binary", program.string(), "--url", url,
               "--folder", (folder / "headless").string(), "55"});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--child") {
    return run_child(argv[2], argv[3], argv[4]);
  }
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : "/tmp/veltrane-unit-value-spans";
  const std::optional<fs::path> program =
      argc > 2 ? std::optional(fs::absolute(argv[2])) : std::nullopt;
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> cases = {"query-25", "query-55", "huge", "export-55"};
  if (program) cases.push_back("headless-55");
  std::printf("%-12s %9s %10s  %s\n", "case", "seconds", "peak MiB", "outcome");
  for (const std::string& which : cases) {
    httplib::Server server;
    server.Get(std::string(kPath), which == "huge" ? serve_huge : serve_days);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    const auto text = which == "headless-55"
                          ? run_headless(*program, url, folder)
                          : bench::run_self({argv[0], "--child", which, url, folder.string()});
    server.stop();
    serving.join();
    if (!text) {
      std::printf("%-12s the child failed\n", which.c_str());
      continue;
    }
    double seconds = 0;
    long peak_kib = 0;
    int used = 0;
    if (std::sscanf(text->c_str(), "%lf %ld %n", &seconds, &peak_kib, &used) != 2) {
      fail(which + ": the child printed no figures");
    }
    std::printf("%-12s %9.1f %10ld  %s", which.c_str(), seconds, peak_kib / 1024,
                text->c_str() + used);
    std::fflush(stdout);
  }
  return 0;
}
