// libFuzzer target for the zipped shapefile import: the input is written as a .zip file and
// loaded as a boundary file, which unpacks it, reads its one .shp (and .prj) and measures it.
// Build and run with tests/fuzz/run.sh.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "boundary/loading.hpp"
#include "platform/zip/zip_extract.hpp"

namespace {

const veltrane::zip::PrivateFolder& work_folder() {
  static auto folder = veltrane::zip::PrivateFolder::create("veltrane-fuzz");
  if (!folder) std::abort();
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = work_folder().path() / "boundary.zip";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) std::abort();
  }
  (void)veltrane::boundary::load_boundary_file(path);
  return 0;
}
