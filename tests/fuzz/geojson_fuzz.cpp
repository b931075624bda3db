// libFuzzer target for the GeoJSON boundary reader: the input is a whole GeoJSON text; a
// collection read from it goes on as a boundary import takes it (polygons kept, extent measured,
// written back). Build and run with tests/fuzz/run.sh.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "boundary/geojson.hpp"
#include "boundary/loading.hpp"

namespace {

void write_back(const veltrane::boundary::FeatureCollection& collection) {
  veltrane::json::Writer writer;
  veltrane::boundary::write_geojson(writer, collection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::boundary;
  auto document = parse_geojson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  auto* read = std::get_if<FeatureCollection>(&*document);
  if (read == nullptr) return 0;
  write_back(*read);
  auto kept = keep_polygon_features(std::move(*read));
  if (!kept) return 0;
  (void)boundary_extent(*kept);
  write_back(*kept);
  return 0;
}
