// libFuzzer target for the numbers form of large replies: for any JSON text, and for its compact
// rewrite, the numbers form read back as a page reads it must give the text's own value, every
// number as the double it parses to. Build and run with tests/fuzz/run.sh.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/numbers.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "support/rows_oracle.hpp"

namespace {

void check(std::string_view text, const veltrane::json::Value& value) {
  // Two tuples make an array worth writing in binary here, so that short inputs reach that road.
  const auto body = veltrane::json::numbers_form(text, 2);
  if (body && veltrane::test_support::value_of_numbers_form(*body) !=
                  veltrane::test_support::with_doubles(value)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = veltrane::json::parse(text);
  if (!value) return 0;
  check(text, *value);
  check(veltrane::json::compact_text(*value), *value);
  return 0;
}
