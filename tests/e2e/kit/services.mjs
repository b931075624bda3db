// Generated from the back end's service settings by tools/page-types; do not edit.
// Regenerate: cmake --build build --target page_types_file
// The upstream services' addresses.
export const SERVICES = {
  geomet: "https://api.weather.gc.ca/collections",
  hydat: "https://collaboration.cmc.ec.gc.ca/cmc/hydrometrics/www",
  waterOffice: "https://wateroffice.ec.gc.ca",
  // the Water Office real-time CSV service, under its address
  waterOfficeCsvPath: "/services/real_time_data/csv/inline",
};

// The map services the page loads from by itself; the window's security policy admits their
// origins, as images where they serve tiles and as fonts where they serve glyphs.
export const MAP_SERVICES = {
  // raster map tiles
  rasterTiles: { origin: "https://tile.openstreetmap.org", images: true, fonts: false },
  // vector base map: styles /styles/positron and /styles/fiord, tiles, glyphs
  baseMap: { origin: "https://tiles.openfreemap.org", images: true, fonts: true },
  // national hydrography WMS
  hydrography: { origin: "https://maps.geogratis.gc.ca", images: true, fonts: false },
  // map library demonstration tiles
  demoTiles: { origin: "https://demotiles.maplibre.org", images: false, fonts: false },
};
