#pragma once

// The addresses of the upstream services. They are fixed at build time; the shell's command line
// may point them elsewhere (tests use a loopback fake).

#include <string>

namespace veltrane {

struct ServiceSettings {
  std::string geomet_url = "https://api.weather.gc.ca/collections";
  std::string hydat_url = "https://collaboration.cmc.ec.gc.ca/cmc/hydrometrics/www";
  std::string wateroffice_url = "https://wateroffice.ec.gc.ca";
};

}  // namespace veltrane
