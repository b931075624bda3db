// libFuzzer target for the GeoPackage blob and WKB reader. Build and run with tests/fuzz/run.sh.
// A blob whose polygons are read as numbers must read as text too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/geopackage/geometry_blob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto blob = std::as_bytes(std::span(data, size));
  const auto text = veltrane::geopackage::geometry_blob_to_geojson(blob);
  if (veltrane::geopackage::geometry_blob_polygons(blob) && !text) std::abort();
  return 0;
}
