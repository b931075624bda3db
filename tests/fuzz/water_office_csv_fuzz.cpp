// libFuzzer target for the Water Office CSV bodies: the input is one answer body, read both as
// unit values and as daily means. Build and run with tests/fuzz/run.sh.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wateroffice/client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::wateroffice;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)parse_water_office_unit_csv(body, "01AB002");
  (void)parse_water_office_daily_csv(body, "01AB002");
  return 0;
}
