// libFuzzer target for the .shp reader: the input is a whole .shp file, read record by record.
// Build and run with tests/fuzz/run.sh.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/shapefile/shp_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::shapefile;
  (void)parse_shape_record(std::as_bytes(std::span(data, size)));

  const int fd = memfd_create("shp", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    if (auto reader = ShpReader::open("/proc/self/fd/" + std::to_string(fd))) {
      while (true) {
        auto record = reader->next();
        if (!record || !*record) break;
      }
    }
  }
  close(fd);
  return 0;
}
