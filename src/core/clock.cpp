/*
 * Takes the system clock's reading and converts it to nanosecond ticks.
 */
#include "core/clock.hpp"

#include <chrono>

namespace veltrane {

text::Instant system_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace veltrane
