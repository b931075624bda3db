#pragma once

// An inflater for Deflate64 ("enhanced deflate", ZIP method 9), which no library here reads:
// deflate with a 64 KiB window, length code 285 carrying 16 extra bits, and distance codes 30
// and 31. Plain deflate streams whose distances stay within 32 KiB inflate the same way.

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/expected.hpp"

namespace veltrane::inflate64 {

// Receives the inflated bytes in order, a piece at a time; a failure it returns ends inflating.
using Sink = std::function<Expected<void, std::string>(std::span<const std::byte>)>;

// Inflates one whole stream; trailing bytes after its last block are ignored.
Expected<void, std::string> inflate(std::span<const std::byte> input, const Sink& sink);

}  // namespace veltrane::inflate64
