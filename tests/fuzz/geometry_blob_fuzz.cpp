// libFuzzer target for the GeoPackage blob and WKB reader. Build and run with tests/fuzz/run.sh.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/geopackage/geometry_blob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)veltrane::geopackage::geometry_blob_to_geojson(std::as_bytes(std::span(data, size)));
  return 0;
}
