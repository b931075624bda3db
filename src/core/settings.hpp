#pragma once

// The addresses of the upstream services. They are fixed at build time; the shell's command line
// may point them elsewhere (tests use a loopback fake). Also the map services the page loads from
// by itself: the one table behind the page's security policy and the page's own list of them
// (tools/page-types writes that list). And how much one series reply to the page may carry.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

struct ServiceSettings {
  std::string geomet_url = "https://api.weather.gc.ca/collections";
  std::string hydat_url = "https://collaboration.cmc.ec.gc.ca/cmc/hydrometrics/www";
  std::string wateroffice_url = "https://wateroffice.ec.gc.ca";
};

// The most values one series reply to the page may carry: a hydrometric point holds two (its
// level and discharge), a climate point one for each climate variable. A hydrometric value takes
// about 100 bytes of the reply's text, so the text stays under about 2 GB, while the largest real
// retrievals still fit: a century of daily values for 100 stations (7.3 million), and Water
// Office's whole 18 months of 5-minute values for the 55 stations its request limit allows (17.3
// million). An export writes to disk and has no such bound.
inline constexpr std::uint64_t kMaxReplyValues = 20'000'000;

// A keyless map service that the page loads from by itself.
struct MapService {
  std::string_view page_name;  // its key in the page's list
  std::string_view role;
  std::string_view origin;
  bool images;  // tiles or map images, so img-src admits it
  bool fonts;   // glyphs, so font-src admits it
};

inline constexpr std::array<MapService, 4> kPageMapServices = {{
    {"rasterTiles", "raster map tiles", "https://tile.openstreetmap.org", true, false},
    {"baseMap", "vector base map: styles /styles/positron and /styles/fiord, tiles, glyphs",
     "https://tiles.openfreemap.org", true, true},
    {"hydrography", "national hydrography WMS", "https://maps.geogratis.gc.ca", true, false},
    {"demoTiles", "map library demonstration tiles", "https://demotiles.maplibre.org", false,
     false},
}};

}  // namespace veltrane
