// Installing and importing a HYDAT release the size of a real one, each over an installed
// database, side by side with what a user would run by hand, in interleaved rounds:
//   install   install_hydat_release from the loopback fake, beside
//             `curl -o ZIP URL && unzip -p ZIP | tee DB | sha256sum` + `sqlite3 DB "PRAGMA
//             quick_check"`
//   database  import_hydat_file of a picked database, beside `tee DB < PICKED | sha256sum` + the
//             same check
//   zip       import_hydat_file of a picked release archive, beside `unzip -p ZIP | tee DB |
//             sha256sum` + the same check
// Prints each side's median, the median of the per-round ratios and the peak memory.
//
//   hydat_install_bench [--megabytes N] [--rounds N]
//
// The database holds N MB (default 740) of daily rows about as compressible as the real ones,
// so that its archive is about a quarter of its size. The fake server runs in a child process,
// so the installer's peak memory is its own.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/jobs.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "hydat/install.hpp"
#include "platform/http/client.hpp"
#include "platform/shell/host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;
using Steady = std::chrono::steady_clock;

class QuietHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

// Rows shaped like DLY_FLOWS: a station, a month and 31 values of two decimals with their
// symbols, added until the file holds `megabytes`.
void add_daily_rows(const fs::path& database, std::uint64_t megabytes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) std::abort();
  std::string columns = "STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER";
  std::string values = "printf('%02dAB%03d', i % 12, i % 997), 1900 + i % 120, 1 + i % 12";
  for (int day = 1; day <= 31; ++day) {
    columns +=
        ", FLOW" + std::to_string(day) + " REAL, FLOW_SYMBOL" + std::to_string(day) + " TEXT";
    values += ", (abs(random()) % 200000) / 100.0, CASE WHEN random() % 9 = 0 THEN 'B' END";
  }
  const std::string rows_per_batch = "20000";
  const std::string create = "CREATE TABLE DAILY_ROWS (" + columns + ")";
  const std::string insert =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " +
      rows_per_batch + ") INSERT INTO DAILY_ROWS SELECT " + values + " FROM n";
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  while (fs::file_size(database) < (megabytes << 20)) {
    if (sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_close(db);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The child: builds the release, writes its database and archive into the folder for the
// commands a user would run, serves the archive and reports its port through the pipe; it stops
// when the pipe's other end closes.
[[noreturn]] void serve(const fs::path& folder, std::uint64_t megabytes, int ready, int done) {
  const fs::path database = folder / "picked" / "Hydat.sqlite3";
  fs::create_directories(database.parent_path());
  std::ofstream(database, std::ios::binary) << fake::generated_hydat_database();
  add_daily_rows(database, megabytes);
  std::string archive = fake::make_zip({{"Hydat.sqlite3", read_file(database)}});
  std::ofstream(folder / "picked" / "Hydat_sqlite3_20240117.zip", std::ios::binary) << archive;
  fake::FakeUpstream upstream;
  upstream.hydat().set_release("20240117", std::move(archive));
  const int port = upstream.port();
  if (write(ready, &port, sizeof port) != sizeof port) std::_Exit(1);
  char byte = 0;
  while (read(done, &byte, 1) > 0) {
  }
  upstream.stop();
  std::_Exit(0);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double seconds_of(const std::function<bool()>& work) {
  const auto start = Steady::now();
  if (!work()) std::exit(1);
  return std::chrono::duration<double>(Steady::now() - start).count();
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

struct Case {
  std::string name;
  std::function<bool()> ours;
  std::string theirs;  // a shell command
  std::vector<double> our_seconds{};
  std::vector<double> their_seconds{};
};

bool succeeded(const Result<HydatStatus>& status) {
  if (!status) std::fprintf(stderr, "failed: %s\n", status.error().message().c_str());
  return bool(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = 740;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--megabytes") megabytes = std::stoull(argv[i + 1]);
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
  }
  char pattern[] = "/tmp/hydat-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path folder = pattern;

  int ready[2];
  int done[2];
  if (pipe(ready) != 0 || pipe(done) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    close(ready[0]);
    close(done[1]);
    serve(folder, megabytes, ready[1], done[0]);
  }
  close(ready[1]);
  close(done[0]);
  int port = 0;
  if (read(ready[0], &port, sizeof port) != sizeof port) return 1;
  const std::string hydat_url =
      "http://127.0.0.1:" + std::to_string(port) + "/cmc/hydrometrics/www";
  const fs::path picked_database = folder / "picked" / "Hydat.sqlite3";
  const fs::path picked_archive = folder / "picked" / "Hydat_sqlite3_20240117.zip";
  const fs::path by_hand = folder / "by-hand";
  fs::create_directories(by_hand);
  const std::string check =
      " && sqlite3 " + quoted(by_hand / "Hydat.sqlite3") + " 'PRAGMA quick_check' > /dev/null";
  const std::string unzip_tee = "unzip -p " + quoted(by_hand / "Hydat.zip") + " | tee " +
                                quoted(by_hand / "Hydat.sqlite3") + " | sha256sum > /dev/null";

  auto client = http::Client::create();
  if (!client) return 1;
  QuietHost host;
  const JobContext job(host, "bench", std::make_shared<CancelledJobs>(), system_now);
  const fs::path hydat_dir = folder / "hydat";
  const hydat::InstallContext context{*client, hydat_url,         hydat_dir,
                                      job,     run_on_own_thread, system_sleep};
  // Every round replaces an installed database, as a user's quarterly update does.
  if (!succeeded(hydat::import_hydat_file(job, picked_database, hydat_dir))) return 1;

  std::vector<Case> cases;
  cases.push_back({"install",
                   [&] { return succeeded(hydat::install_hydat_release(context, "20240117")); },
                   "curl -s -o " + quoted(by_hand / "Hydat.zip") + " " + hydat_url +
                       "/Hydat_sqlite3_20240117.zip && " + unzip_tee + check});
  cases.push_back(
      {"database",
       [&] { return succeeded(hydat::import_hydat_file(job, picked_database, hydat_dir)); },
       "tee " + quoted(by_hand / "Hydat.sqlite3") + " < " + quoted(picked_database) +
           " | sha256sum > /dev/null" + check});
  cases.push_back(
      {"zip", [&] { return succeeded(hydat::import_hydat_file(job, picked_archive, hydat_dir)); },
       unzip_tee + check});
  // The zip case copies the archive first, untimed, so that both sides read one file.
  const std::string copy_archive =
      "cp " + quoted(picked_archive) + " " + quoted(by_hand / "Hydat.zip");
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      if (c.name == "zip" && std::system(copy_archive.c_str()) != 0) return 1;
      c.our_seconds.push_back(seconds_of(c.ours));
      c.their_seconds.push_back(seconds_of([&c] { return std::system(c.theirs.c_str()) == 0; }));
    }
  }
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);  // the tools; the server is not yet reaped
  close(done[1]);
  waitpid(server, nullptr, 0);
  const auto archive_size = fs::file_size(picked_archive);
  const auto database_size = fs::file_size(picked_database);
  fs::remove_all(folder);

  std::printf("database %.0f MB, archive %.0f MB, %d rounds\n", database_size / 1e6,
              archive_size / 1e6, rounds);
  for (const Case& c : cases) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < c.our_seconds.size(); ++i)
      ratios.push_back(c.our_seconds[i] / c.their_seconds[i]);
    std::printf("%-9s ours median %.3f s, by hand %.3f s, ratio %.2f (%.2f-%.2f)\n", c.name.c_str(),
                median(c.our_seconds), median(c.their_seconds), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
  std::printf("peak RSS: ours %ld MiB, the tools %ld MiB\n", self.ru_maxrss / 1024,
              children.ru_maxrss / 1024);
  return 0;
}
