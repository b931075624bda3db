#pragma once

// A request period from two date texts, for tests that hand the roads a checked period.

#include <gtest/gtest.h>

#include <string_view>

#include "core/date_period.hpp"

namespace veltrane::test_support {

inline DatePeriod period(std::string_view start, std::string_view end) {
  auto parsed = parse_date_period(start, end);
  EXPECT_TRUE(parsed) << start << " " << end;
  return parsed ? *parsed : DatePeriod{};
}

}  // namespace veltrane::test_support
