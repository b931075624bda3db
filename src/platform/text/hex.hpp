#pragma once

// Lower-case hexadecimal text of bytes, as digests are reported.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace veltrane::text {

// Two lower-case digits per byte: {0x0A, 0xFF} gives "0aff".
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

}  // namespace veltrane::text
