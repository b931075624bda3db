#pragma once

// How long a test waits for something that should happen, in one place. The base limits are
// generous for an idle machine; VELTRANE_TEST_PATIENCE (a number, 1 when unset) scales them for a
// slow one, such as a sanitizer build on two busy cores. A wait whose running out is the expected
// outcome stays short and does not go through here.

#include <chrono>
#include <cstdlib>

namespace veltrane::test_support {

inline double patience_factor() {
  static const double factor = [] {
    const char* text = std::getenv("VELTRANE_TEST_PATIENCE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value >= 1.0 ? value : 1.0;
  }();
  return factor;
}

// `limit` scaled by the patience factor.
inline std::chrono::milliseconds patient(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(limit.count()) * patience_factor()));
}

}  // namespace veltrane::test_support
