// The fake upstream as a program, for end-to-end tests:
//
//   fake-upstream [--port N] [--fixtures DIR] [--wateroffice-fixtures DIR] [--stations N]
//                 [--climate-stations N]
//
// Serves the GeoMet fixture files of DIR (by default the repository's tests/fixtures/geomet) and
// the Water Office CSV files of --wateroffice-fixtures (by default tests/fixtures/wateroffice);
// --stations replaces hydrometric-stations with N generated stations, and --climate-stations
// replaces climate-stations and swob-stations with generated ones. Prints one line, its base URL
// ("http://127.0.0.1:PORT"), and on standard error the options that point Veltrane at it; then
// serves until SIGTERM or SIGINT and exits with status 0. --help describes all this.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"

namespace {

struct Options {
  int port = 0;
  std::filesystem::path fixtures = veltrane::fake::default_geomet_fixtures();
  std::filesystem::path wateroffice_fixtures = veltrane::fake::default_wateroffice_fixtures();
  std::optional<std::size_t> stations;
  std::optional<std::size_t> climate_stations;
};

std::optional<std::size_t> number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr std::string_view kUsage =
    "usage: fake-upstream [--port N] [--fixtures DIR] [--wateroffice-fixtures DIR]"
    " [--stations N] [--climate-stations N]\n";

constexpr std::string_view kHelp =
    "A stand-in for GeoMet, the HYDAT archive folder and the Water Office on 127.0.0.1.\n"
    "  --port N                    the port (default 0: a free one)\n"
    "  --fixtures DIR              the GeoMet fixture files (default tests/fixtures/geomet)\n"
    "  --wateroffice-fixtures DIR  the Water Office CSV files (default "
    "tests/fixtures/wateroffice)\n"
    "  --stations N                N generated hydrometric stations\n"
    "  --climate-stations N        N generated climate and SWOB stations\n"
    "It prints its address on standard output, and on standard error the options to start\n"
    "Veltrane with, for example:\n"
    "  veltrane --headless --geomet-url http://127.0.0.1:PORT/collections \\\n"
    "    --hydat-url http://127.0.0.1:PORT/cmc/hydrometrics/www --wateroffice-url "
    "http://127.0.0.1:PORT\n";

bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    const auto count = number(value);
    if (arg == "--fixtures") {
      options.fixtures = value;
    } else if (arg == "--wateroffice-fixtures") {
      options.wateroffice_fixtures = value;
    } else if (arg == "--port" && count && *count <= 65535) {
      options.port = static_cast<int>(*count);
    } else if (arg == "--stations" && count) {
      options.stations = count;
    } else if (arg == "--climate-stations" && count) {
      options.climate_stations = count;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (asks_for_help(argc, argv)) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  veltrane::fake::FakeUpstream upstream(options->port);
  if (upstream.port() <= 0) {
    std::cerr << "fake-upstream: cannot listen on port " << options->port << "\n";
    return 1;
  }
  auto& geomet = upstream.geomet();
  if (auto loaded = geomet.load_folder(options->fixtures); !loaded) {
    std::cerr << "fake-upstream: " << loaded.error() << "\n";
    return 1;
  }
  if (auto loaded = upstream.water_office().load_folder(options->wateroffice_fixtures); !loaded) {
    std::cerr << "fake-upstream: " << loaded.error() << "\n";
    return 1;
  }
  if (options->stations) {
    geomet.set_features("hydrometric-stations",
                        veltrane::fake::generated_hydrometric_stations(*options->stations));
  }
  if (options->climate_stations) {
    geomet.set_features("climate-stations",
                        veltrane::fake::generated_climate_stations(*options->climate_stations));
    geomet.set_features("swob-stations",
                        veltrane::fake::generated_swob_stations(*options->climate_stations));
  }
  const std::string base = upstream.base_url();
  std::cout << base << std::endl;
  std::cerr << "fake-upstream: start Veltrane with\n  --geomet-url " << base
            << "/collections --hydat-url " << base << "/cmc/hydrometrics/www --wateroffice-url "
            << base << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  upstream.stop();
  return 0;
}
