// libFuzzer target for the Deflate64 inflater. Build and run with tests/fuzz/run.sh.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/inflate64/inflate64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t total = 0;
  (void)veltrane::inflate64::inflate(
      std::as_bytes(std::span(data, size)),
      [&](std::span<const std::byte> bytes) -> veltrane::Expected<void, std::string> {
        total += bytes.size();
        return {};
      });
  return 0;
}
