#include "core/reply_bound.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/settings.hpp"

namespace veltrane {
namespace {

// The bound must never stand in the way of the largest retrievals a user really makes.
TEST(ReplyValueBound, TheDefaultCarriesTheLargestRealRetrievals) {
  constexpr std::uint64_t kPointValues = 2;  // a hydrometric point's level and discharge
  const struct {
    const char* name;
    std::uint64_t points;
  } cases[] = {
      {"100 stations x a century of daily values", std::uint64_t{100} * 36'525},
      // Water Office's whole real-time span, 2024-01-01 to 2025-06-30 (547 days), at 55 stations
      // (990 requests, the most under its request limit) of 5-minute values.
      {"55 stations x 18 months of 5-minute values", std::uint64_t{55} * 547 * 288},
  };
  for (const auto& c : cases) {
    ReplyValueBound bound(kMaxReplyValues);
    EXPECT_TRUE(bound.take(kPointValues * c.points)) << c.name;
  }
}

TEST(ReplyValueBound, TakesUpToItsFigureAndRefusesPastItNamingWhatToDo) {
  ReplyValueBound bound(10);
  EXPECT_TRUE(bound.take(4));
  EXPECT_TRUE(bound.check(6));
  const Status past = bound.take(7);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(),
            "These series hold more than 10 values, more than one reply to the page may carry: "
            "narrow the dates or the stations, or export them");
  EXPECT_TRUE(bound.take(6));  // a refusal takes nothing
  EXPECT_FALSE(bound.take(1));
}

}  // namespace
}  // namespace veltrane
