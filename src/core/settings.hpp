#pragma once

// The addresses of the upstream services and the bounds on what GeoMet and Water Office may
// take. They are fixed at build time; the shell's command line may point the addresses elsewhere
// (tests use a loopback fake, and set small bounds). Also the map services the page loads from
// by itself: the one table behind the page's security policy and the page's own list of them
// (tools/page-types writes that list). And how much one series reply to the page may carry.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

// Past these a GeoMet or Water Office server is taken for one that never ends.
struct ServiceBounds {
  // One request, from its start to the last byte of its answer. A full page of 10,000 stations
  // or a window of unit values takes seconds; this still lets a page through whose parts come
  // 25 s apart, while a trickle that keeps the read time-out at bay ends all the same.
  std::chrono::milliseconds request_deadline = std::chrono::minutes(5);
  // The features of one station catalog: the real ones hold about 8,000 hydrometric and 8,500
  // climate stations.
  std::size_t catalog_features = 100'000;
};

struct ServiceSettings {
  std::string geomet_url = "https://api.weather.gc.ca/collections";
  std::string hydat_url = "https://collaboration.cmc.ec.gc.ca/cmc/hydrometrics/www";
  std::string wateroffice_url = "https://wateroffice.ec.gc.ca";
  ServiceBounds bounds{};
};

// The most values one series reply to the page may carry: a hydrometric point holds two (its
// level and discharge), a climate point one for each climate variable. A hydrometric value takes
// about 100 bytes of the reply's text, so the text stays under about 2 GB, while the largest real
// retrievals still fit: a century of daily values for 100 stations (7.3 million), and Water
// Office's whole 18 months of 5-minute values for the 55 stations its request limit allows (17.3
// million). An export writes to disk and has no such bound.
inline constexpr std::uint64_t kMaxReplyValues = 20'000'000;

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

inline constexpr std::array<MapService, 4> kPageMapServices = {{
    {"rasterTiles", "raster map tiles", "https://tile.openstreetmap.org", true, false},
    {"baseMap", "vector base map: styles /styles/positron and /styles/fiord, tiles, glyphs",
     "https://tiles.openfreemap.org", true, true},
    {"hydrography", "national hydrography WMS", "https://maps.geogratis.gc.ca", true, false},
    {"demoTiles", "map library demonstration tiles", "https://demotiles.maplibre.org", false,
     false},
}};

}  // namespace veltrane
