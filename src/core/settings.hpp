#pragma once

// The addresses of the upstream services. They are fixed at build time; the shell's command line
// may point them elsewhere (tests use a loopback fake). Also the map services the page loads from
// by itself: the one table behind the page's security policy and the page's own list of them
// (tools/page-types writes that list).

#include <array>
#include <string>
#include <string_view>

namespace veltrane {

struct ServiceSettings {
  std::string geomet_url = "https://api.weather.gc.ca/collections";
  std::string hydat_url = "https://collaboration.cmc.ec.gc.ca/cmc/hydrometrics/www";
  std::string wateroffice_url = "https://wateroffice.ec.gc.ca";
};

// The Water Office real-time CSV service, under `wateroffice_url`; the back end and the web-only
// page (through tools/page-types) both read it from here.
inline constexpr std::string_view kWaterOfficeCsvPath = "/services/real_time_data/csv/inline";

// A keyless map service that the page loads from by itself.
struct MapService {
  std::string_view page_name;  // its key in the page's list
  std::string_view role;
  std::string_view origin;
  bool images;  // tiles or map images, so img-src admits it
  bool fonts;   // glyphs, so font-src admits it
};

// Only the services the page's code reaches: the policy admits no origin that nothing loads from.
inline constexpr std::array<MapService, 2> kPageMapServices = {{
    {"baseMap", "vector base map: styles /styles/positron and /styles/fiord, tiles, glyphs",
     "https://tiles.openfreemap.org", true, true},
    {"hydrography", "national hydrography WMS", "https://maps.geogratis.gc.ca", true, false},
}};

}  // namespace veltrane
