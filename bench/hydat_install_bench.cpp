// Installing a 200 MB HYDAT release from the loopback fake (download, extract, validate, hash,
// swap), side by side with what a user would run by hand on the same archive:
// `unzip -p ARCHIVE | sha256sum` and `sqlite3 DB "PRAGMA quick_check"`, in one interleaved run.
// Prints both medians, their ratio and the peak memory of each side.
//
//   hydat_install_bench [--megabytes N] [--rounds N]
//
// The fake server runs in a child process, so the installer's peak memory is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The child: builds the release, writes it beside the database for the baseline, serves it
// and reports its port through the pipe; it stops when the pipe's other end closes.
[[noreturn]] void serve(const fs::path& folder, std::uint64_t megabytes, int ready, int done) {
  const std::string database = fake::generated_hydat_database(megabytes << 20);
  std::ofstream(folder / "Hydat.sqlite3", std::ios::binary) << database;
  std::string archive = fake::make_zip({{"Hydat.sqlite3", database}});
  std::ofstream(folder / "Hydat_sqlite3_20240117.zip", std::ios::binary) << archive;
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

double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = 200;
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
  const fs::path archive = folder / "Hydat_sqlite3_20240117.zip";
  const std::string baseline =
      "unzip -p '" + archive.string() + "' | sha256sum > /dev/null && sqlite3 '" +
      (folder / "Hydat.sqlite3").string() + "' 'PRAGMA quick_check' > /dev/null";

  auto client = http::Client::create();
  if (!client) return 1;
  QuietHost host;
  const JobContext job(host, "bench", std::make_shared<CancelledJobs>(), system_now);
  std::vector<double> installs;
  std::vector<double> baselines;
  for (int round = 0; round < rounds; ++round) {
    const fs::path hydat_dir = folder / "hydat";
    fs::remove_all(hydat_dir);
    const hydat::InstallContext context{*client, hydat_url,         hydat_dir,
                                        job,     run_on_own_thread, system_sleep};
    auto start = Steady::now();
    const auto status = hydat::install_hydat_release(context, "20240117");
    installs.push_back(seconds_since(start));
    if (!status) {
      std::fprintf(stderr, "install failed: %s\n", status.error().message().c_str());
      return 1;
    }
    start = Steady::now();
    if (std::system(baseline.c_str()) != 0) return 1;
    baselines.push_back(seconds_since(start));
  }
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);  // the baseline's tools; the server is not yet reaped
  close(done[1]);
  waitpid(server, nullptr, 0);
  fs::remove_all(folder);

  const double ours = median(installs);
  const double theirs = median(baselines);
  std::printf("archive: %llu MB of random rows, %d rounds\n",
              static_cast<unsigned long long>(megabytes), rounds);
  std::printf("install_hydat_release          median %.3f s, peak RSS %ld MiB\n", ours,
              self.ru_maxrss / 1024);
  std::printf("unzip|sha256sum + quick_check  median %.3f s, peak RSS %ld MiB\n", theirs,
              children.ru_maxrss / 1024);
  std::printf("ratio %.2f (goal 1.3 or less)\n", ours / theirs);
  return 0;
}
