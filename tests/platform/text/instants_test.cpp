/*
 * Checks the conversion between Instant and RFC 3339 text in both directions. Two helpers build
 * the expected instants from calendar arithmetic or a nanosecond count, so the parser is not
 * needed to state its own expected results. Tables then drive formatting, accepted input and
 * rejected input with its exact message, and a last test feeds formatted text back through the
 * parser.
 */
#include "platform/text/instants.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace veltrane::text {
namespace {

using std::chrono::nanoseconds;

// 2026-12-16T08:03:13Z plus a number of nanoseconds.
Instant at(std::int64_t extra_nanos) {
  using namespace std::chrono;
  // sys_days is midnight UTC, so the sum below does not depend on the local time zone of the
  // machine.
  const sys_days day{year{2026} / December / 16};
  return Instant(day + hours(8) + minutes(3) + seconds(13) + nanoseconds(extra_nanos));
}

// The count may be negative: -1 is the last nanosecond of 1969.
Instant since_epoch(std::int64_t nanos) {
  return Instant(nanoseconds(nanos));
}

// One instant with its two spellings, which differ only in the ending, +00:00 or Z.
struct FormatCase {
  Instant instant;
  const char* utc;
  const char* z;
};

class FormatRfc3339 : public testing::TestWithParam<FormatCase> {};

// The fraction has 0, 3, 6 or 9 digits, whichever is the shortest that loses nothing. 120'000'000
// ns gives .120, while 123'456'700 ns does not fit six digits and so gives .123456700 with its two
// zeros.
TEST_P(FormatRfc3339, UsesTheFewestExactFractionDigits) {
  EXPECT_EQ(format_rfc3339_utc(GetParam().instant), GetParam().utc);
  EXPECT_EQ(format_rfc3339_z(GetParam().instant), GetParam().z);
}

INSTANTIATE_TEST_SUITE_P(
    Instants, FormatRfc3339,
    testing::Values(
        FormatCase{at(0), "2026-12-16T08:03:13+00:00", "2026-12-16T08:03:13Z"},
        FormatCase{at(120'000'000), "2026-12-16T08:03:13.120+00:00", "2026-12-16T08:03:13.120Z"},
        FormatCase{at(1'000'000), "2026-12-16T08:03:13.001+00:00", "2026-12-16T08:03:13.001Z"},
        FormatCase{at(123'456'000), "2026-12-16T08:03:13.123456+00:00",
                   "2026-12-16T08:03:13.123456Z"},
        FormatCase{at(1'000), "2026-12-16T08:03:13.000001+00:00", "2026-12-16T08:03:13.000001Z"},
        FormatCase{at(123'456'700), "2026-12-16T08:03:13.123456700+00:00",
                   "2026-12-16T08:03:13.123456700Z"},
        FormatCase{at(1), "2026-12-16T08:03:13.000000001+00:00", "2026-12-16T08:03:13.000000001Z"},
        FormatCase{since_epoch(0), "1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00Z"},
        // Before the epoch the day is floored, not truncated toward zero.
        FormatCase{since_epoch(-1), "1969-12-31T23:59:59.999999999+00:00",
                   "1969-12-31T23:59:59.999999999Z"},
        FormatCase{since_epoch(951'782'400'000'000'000), "2000-02-29T00:00:00+00:00",
                   "2000-02-29T00:00:00Z"}));

TEST(FormatRfc3339, RealTimeWindowStartTwoDaysBack) {
  using namespace std::chrono;
  const Instant now = Instant(sys_days{year{2025} / March / 5} + hours(10) + minutes(15) +
                              seconds(30) + nanoseconds(123'456'700));
  // Taking off two days moves 5 March to 3 March and leaves the time of day and the fraction as
  // they were.
  EXPECT_EQ(format_rfc3339_utc(now - days(2)), "2025-03-03T10:15:30.123456700+00:00");
}

struct ParseCase {
  const char* text;
  Instant instant;
};

class ParseRfc3339Accepts : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRfc3339Accepts, GivesTheUtcInstant) {
  const auto parsed = parse_rfc3339(GetParam().text);
  // Must be fatal, because the lines below dereference the result.
  ASSERT_TRUE(parsed) << parsed.error();
  // Comparing the text as well makes a mismatch readable as a date, while the next check compares
  // the instants themselves.
  EXPECT_EQ(format_rfc3339_utc(*parsed), format_rfc3339_utc(GetParam().instant));
  EXPECT_EQ(*parsed, GetParam().instant);
}

// The offset is subtracted from the written time: 10:03:13+02:00 and 03:33:13-04:30 both mean
// 08:03:13Z. With 07:33:13+23:30 on the 17th, the subtraction goes back past midnight to 08:03:13
// on the 16th.
INSTANTIATE_TEST_SUITE_P(
    Instants, ParseRfc3339Accepts,
    testing::Values(ParseCase{"2026-12-16T08:03:13+00:00", at(0)},
                    ParseCase{"2026-12-16T08:03:13Z", at(0)},
                    ParseCase{"2026-12-16t08:03:13z", at(0)},
                    ParseCase{"2026-12-16 08:03:13Z", at(0)},
                    ParseCase{"2026-12-16T08:03:13-00:00", at(0)},
                    ParseCase{"2026-12-16T10:03:13+02:00", at(0)},
                    ParseCase{"2026-12-16T03:33:13-04:30", at(0)},
                    ParseCase{"2026-12-16T08:03:13.5+00:00", at(500'000'000)},
                    ParseCase{"2026-12-16T08:03:13.120Z", at(120'000'000)},
                    ParseCase{"2026-12-16T08:03:13.123456700+00:00", at(123'456'700)},
                    // Digits past the ninth are dropped, not rounded.
                    ParseCase{"2026-12-16T08:03:13.1234567899999Z", at(123'456'789)},
                    // The offset can move the instant into the previous day or year.
                    ParseCase{"2026-12-17T07:33:13+23:30", at(0)},
                    ParseCase{"2027-01-01T00:30:00+01:00", since_epoch(1'798'759'800'000'000'000)},
                    ParseCase{"1970-01-01T00:00:00Z", since_epoch(0)},
                    ParseCase{"1969-12-31T23:59:59.999999999Z", since_epoch(-1)},
                    // A leap second lands on the second after it.
                    ParseCase{"2016-12-31T23:59:60Z", since_epoch(1'483'228'800'000'000'000)}));

struct RejectCase {
  const char* text;
  const char* message;
};

class ParseRfc3339Rejects : public testing::TestWithParam<RejectCase> {};

TEST_P(ParseRfc3339Rejects, WithTheMessage) {
  const auto parsed = parse_rfc3339(GetParam().text);
  // The message is evaluated only when the check fails, which is when there is an instant to
  // format.
  ASSERT_FALSE(parsed) << format_rfc3339_utc(*parsed);
  EXPECT_EQ(parsed.error(), GetParam().message);
}

// Reported for a character that cannot stand at its place. Text that merely stops early gets the
// next message instead: a final "13." is too short, but "13.Z" is invalid because a digit was due.
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
// Covers well-formed fields with impossible values, such as month 13 or 29 February 2026, and real
// dates that Instant cannot hold.
constexpr const char* kOutOfRange = "input is out of range";

// Second 61 is refused here although second 60 is accepted above as a leap second. A space after a
// complete offset counts as trailing input, not as ignorable padding.
INSTANTIATE_TEST_SUITE_P(Instants, ParseRfc3339Rejects,
                         testing::Values(RejectCase{"", kTooShort},
                                         RejectCase{"2026-12-16", kTooShort},
                                         RejectCase{"2026-12-16T08:03", kTooShort},
                                         RejectCase{"2026-12-16T08:03:13", kTooShort},
                                         RejectCase{"2026-12-16T08:03:13.", kTooShort},
                                         RejectCase{"2026-12-16T08:03:13+00", kTooShort},
                                         RejectCase{"2026-12-16T08:03:13+00:0", kTooShort},
                                         RejectCase{"26-12-16T08:03:13Z", kInvalid},
                                         RejectCase{"2026-12-16X08:03:13Z", kInvalid},
                                         RejectCase{"2026-12-16T8:03:13Z", kInvalid},
                                         RejectCase{"2026-12-16T08:03:13.Z", kInvalid},
                                         RejectCase{"2026-12-16T08:03:13+0000", kInvalid},
                                         RejectCase{"2026-12-16T08:03:13 UTC", kInvalid},
                                         RejectCase{"2026-12-16T08:03:13Zx", kTooLong},
                                         RejectCase{"2026-12-16T08:03:13+00:00 ", kTooLong},
                                         RejectCase{"2026-13-16T08:03:13Z", kOutOfRange},
                                         RejectCase{"2026-02-29T08:03:13Z", kOutOfRange},
                                         RejectCase{"2026-12-16T24:00:00Z", kOutOfRange},
                                         RejectCase{"2026-12-16T08:60:00Z", kOutOfRange},
                                         RejectCase{"2026-12-16T08:03:61Z", kOutOfRange},
                                         RejectCase{"2026-12-16T08:03:13+24:00", kOutOfRange},
                                         RejectCase{"2026-12-16T08:03:13+01:60", kOutOfRange},
                                         // Outside what a 64-bit count of nanoseconds holds.
                                         RejectCase{"2300-01-01T00:00:00Z", kOutOfRange},
                                         RejectCase{"1600-01-01T00:00:00Z", kOutOfRange}));

TEST(ParseRfc3339, ReadsBackWhatFormatWrites) {
  const Instant instants[] = {at(0),           at(120'000'000), at(123'456'000),
                              at(123'456'789), since_epoch(-1), since_epoch(0)};
  for (const Instant instant : instants) {
    // The braced list keeps both temporary strings alive until the loop ends, so the reference
    // stays valid.
    for (const std::string& text : {format_rfc3339_utc(instant), format_rfc3339_z(instant)}) {
      SCOPED_TRACE(text);
      const auto parsed = parse_rfc3339(text);
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, instant);
    }
  }
}

}  // namespace
}  // namespace veltrane::text
