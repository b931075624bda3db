/*
 * Checks the CSV reader by feeding it text held in memory and comparing the records, the header
 * and the error messages that come back. A table of inputs runs through read_all, which pulls
 * records one at a time until the end, while the later tests call next directly where the header,
 * the end or an error matters. A call of next has three outcomes that the tests keep apart: an
 * error, true with the record filled in, and false at the end of the text.
 */
#include "platform/csv/csv_reader.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace veltrane::csv {
namespace {

// Stops at the end of the text or at the first error. An error is recorded as a test failure, but
// the records read before it are still returned, so the caller's comparison shows how far the
// reader got.
std::vector<Record> read_all(std::string_view text, ReaderOptions options = {}) {
  Reader reader(text, options);
  std::vector<Record> records;
  Record record;
  while (true) {
    auto more = reader.next(record);
    EXPECT_TRUE(more) << more.error().message;
    // The error is tested first, because *more may be read only when there is a value.
    if (!more || !*more) break;
    records.push_back(record);
  }
  return records;
}

struct ReadCase {
  std::string name;
  std::string text;
  std::vector<Record> records;  // after the header
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadRecords : public testing::TestWithParam<ReadCase> {};

// The default options apply, so the first line that is not empty becomes the header and is absent
// from the expected records.
TEST_P(ReadRecords, SplitsFieldsAndRecords) {
  EXPECT_EQ(read_all(GetParam().text), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRecords,
    testing::Values(ReadCase{"Plain", "h1,h2\na,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
                    ReadCase{
                        "DifferingLengths", "h\na\nb,c,d\n,\n", {{"a"}, {"b", "c", "d"}, {"", ""}}},
                    ReadCase{"CrLfAndLoneCr", "h\r\na,b\r\nc\rd", {{"a", "b"}, {"c"}, {"d"}}},
                    ReadCase{"NoFinalLineEnd", "h\nlast", {{"last"}}},
                    ReadCase{"EmptyLinesSkipped", "\n\nh\n\r\n\na\n\n", {{"a"}}},
                    ReadCase{"QuotedSeparatorsAndLineEnds",
                             "h\n\"a,b\",\"line\r\nbreak\",\"say \"\"hi\"\"\"\n",
                             {{"a,b", "line\r\nbreak", "say \"hi\""}}},
                    ReadCase{"EmptyQuoted", "h\n\"\",x\n", {{"", "x"}}},
                    ReadCase{"QuoteInsideUnquotedIsData", "h\nab\"c,d\n", {{"ab\"c", "d"}}},
                    ReadCase{"TextAfterClosingQuoteKept", "h\n\"ab\"cd,e\n", {{"abcd", "e"}}},
                    ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBFh\na\n", {{"a"}}},
                    ReadCase{"SpacesKept", "h\n a , b \n", {{" a ", " b "}}},
                    ReadCase{"HeaderOnly", "ID,Date\n", {}}, ReadCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(CsvReader, KeepsTheHeaderApart) {
  // The byte order mark goes but the blank after it is data, so the first header field is " ID".
  Reader reader("\xEF\xBB\xBF ID,Date\n1,2\n");
  Record record;
  ASSERT_TRUE(*reader.next(record));
  EXPECT_EQ(record, (Record{"1", "2"}));
  ASSERT_TRUE(reader.header());
  EXPECT_EQ(*reader.header(), (Record{" ID", "Date"}));
  EXPECT_FALSE(*reader.next(record));
}

TEST(CsvReader, WithoutHeaderReturnsTheFirstRecord) {
  EXPECT_EQ(read_all("a;b\nc", {.separator = ';', .has_header = false}),
            (std::vector<Record>{{"a", "b"}, {"c"}}));
}

TEST(CsvReader, NoHeaderInEmptyText) {
  // Both lines are empty and are skipped, so nothing is left to become the header.
  Reader reader("\n\n");
  Record record;
  EXPECT_FALSE(*reader.next(record));
  EXPECT_FALSE(reader.header());
}

TEST(CsvReader, UnterminatedQuoteIsAnErrorNamingItsLine) {
  Reader reader("h\nok\n\"open\nstill open");
  Record record;
  ASSERT_TRUE(*reader.next(record));
  auto failed = reader.next(record);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "unterminated quoted field in the record starting on line 3");
}

// Limits of 16 bytes and 4 fields; a record at them is read, one past them fails, and so does
// the default limit's 10,001 fields.
TEST(CsvReader, ARecordPastItsLimitsIsAnErrorNamingItsLine) {
  // The accepted record has 15 bytes before its line feed and 4 fields. The one refused for its
  // bytes has 17 and the same 4 fields, so only the byte limit can stop it.
  const ReaderOptions small{.max_record_bytes = 16, .max_record_fields = 4};
  struct Case {
    std::string name;
    std::string text;
    ReaderOptions options;
    std::string error;  // empty when the second record reads
  };
  const std::vector<Case> cases = {
      {"at the limits", "h\n123456,8,0,2345\n", small, ""},
      {"a field too many", "h\n1,2,3,4,5\n", small,
       "the record starting on line 2 has more than 4 fields"},
      {"a byte too many", "h\n12345678,8,0,2345\n", small,
       "the record starting on line 2 is longer than 16 bytes"},
      {"a quoted field too long", "h\n\"12345678\n9012345678\"\n", small,
       "the record starting on line 2 is longer than 16 bytes"},
      {"the default field limit",
       "h\n" + std::string(10'000, ','),
       {},
       "the record starting on line 2 has more than 10000 fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.text, c.options);
    Record record;
    auto read = reader.next(record);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_TRUE(*read);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.error);
  }
}

}  // namespace
}  // namespace veltrane::csv
