/*
 * Checks parse_date_period from both sides: a table of bad pairs with the exact message each
 * gives, and a table of good pairs with the dates they become. Failures arrive as
 * AppError::InvalidInput, whether the text of one date or the order of the two is at fault.
 */
#include "core/date_period.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(ParseDatePeriod, ReportsTheFirstFailureStartThenEndThenOrder) {
  // Every row has one fault. 2024-02-30 has the right shape but names a day that even a leap year
  // lacks, so it is out of range, not a syntax failure.
  const struct {
    const char* start;
    const char* end;
    const char* text;
  } cases[] = {
      {"2024/01/05", "2024-01-06", "invalid input: input contains invalid characters"},
      {"2024-01", "2024-01-06", "invalid input: premature end of input"},
      {"", "2024-01-06", "invalid input: premature end of input"},
      {"2024-05-05", "2024-05", "invalid input: premature end of input"},
      {"2024-01-05", "2024-01-05T00", "invalid input: trailing input"},
      {"2024-01-05", "2024-02-30", "invalid input: input is out of range"},
      {"2024-03-02", "2024-03-01", "invalid input: start date must not be after end date"},
      {"2024-05-06", "2024-05-05", "invalid input: start date must not be after end date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
    const auto period = parse_date_period(c.start, c.end);
    ASSERT_FALSE(period);
    EXPECT_TRUE(period.error().is<AppError::InvalidInput>());
    EXPECT_EQ(period.error().message(), c.text);
  }
}

// Equal dates are a valid period of one day, and "2024-3-9" shows that month and day need no
// leading zero.
TEST(ParseDatePeriod, GivesTheDatesOfASingleDayOrALongerSpan) {
  const struct {
    const char* start;
    const char* end;
    DatePeriod period;
  } cases[] = {
      {"2024-3-9", "2024-03-09", {{2024, 3, 9}, {2024, 3, 9}}},
      {"1999-12-31", "2024-01-01", {{1999, 12, 31}, {2024, 1, 1}}},
  };
  for (const auto& c : cases) {
    const auto period = parse_date_period(c.start, c.end);
    ASSERT_TRUE(period) << period.error().message();
    EXPECT_EQ(*period, c.period);
  }
}

}  // namespace
}  // namespace veltrane
