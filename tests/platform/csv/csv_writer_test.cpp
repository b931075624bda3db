/*
 * Checks the CSV writer by writing into temporary folders and reading the files back byte for
 * byte. Records from write_record and ready-made text from write_records gather in a buffer, which
 * goes to the file when the next piece does not fit, on flush, on close, or when the writer is
 * destroyed. A test must therefore close, flush or drop the writer before it reads the file,
 * unless the buffering itself is being checked. The last two tests need no file and check how
 * numbers, absent values and booleans become field text.
 */
#include "platform/csv/csv_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::csv {
namespace {

using test_support::read_file;
using test_support::TempFolder;

// The writer is moved out to the caller, whose scope then decides when the file is flushed and
// closed.
Writer create_or_die(const std::filesystem::path& path) {
  auto writer = Writer::create(path);
  if (!writer) ADD_FAILURE() << writer.error().message;
  return std::move(writer).value();
}

// The field as the caller gives it, and the exact bytes expected for it between its two
// separators.
struct FieldCase {
  const char* name;
  std::string field;
  std::string written;
};

TEST(CsvWriter, QuotesAFieldOnlyWhenItNeedsQuotes) {
  const FieldCase cases[] = {
      {"plain", "01AB001", "01AB001"},
      {"empty", "", ""},
      {"comma", "a,b", "\"a,b\""},
      {"quote doubled", "a\"b", "\"a\"\"b\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"backslash is ordinary", "a\\b", "a\\b"},
      {"blank and tab", " a\tb ", " a\tb "},
      {"utf-8 unchanged", "Rivi\xC3\xA8re", "Rivi\xC3\xA8re"},
      // Long fields are scanned eight bytes at a time, then the tail.
      {"long plain", "WSC HYDAT daily means", "WSC HYDAT daily means"},
      {"comma in the first eight", "abcdefg,ijklmnop", "\"abcdefg,ijklmnop\""},
      {"quote in the second eight", "abcdefghijklmn\"p", "\"abcdefghijklmn\"\"p\""},
      {"line feed in the tail", "abcdefghijklmnopq\n", "\"abcdefghijklmnopq\n\""},
      {"carriage return at eight", "abcdefgh\rj", "\"abcdefgh\rj\""},
  };
  for (const FieldCase& c : cases) {
    TempFolder folder;
    const auto path = folder.path() / "out.csv";
    {
      // The writer's life ends with this block, before the file is read. It is closed explicitly
      // first, because close can report a failure and a destructor has no result to return.
      Writer writer = create_or_die(path);
      ASSERT_TRUE(writer.write_record({"x", c.field, "y"})) << c.name;
      ASSERT_TRUE(writer.close()) << c.name;
    }
    // The neighbours x and y show that quoting stays within the one field: a"b must give
    // x,"a""b",y and an empty field x,,y.
    EXPECT_EQ(read_file(path), "x," + c.written + ",y\n") << c.name;
    // append_field has to follow the same quoting rules and add to the text already there, so the
    // "x," in front must survive.
    std::string laid_out = "x,";
    append_field(laid_out, c.field);
    EXPECT_EQ(laid_out, "x," + c.written) << c.name;
  }
}

TEST(CsvWriter, WritesRecordsEndedByALineFeedWithoutAByteOrderMark) {
  TempFolder folder;
  const auto path = folder.path() / "out.csv";
  Writer writer = create_or_die(path);
  ASSERT_TRUE(writer.write_record({"a", "b", "c"}));
  ASSERT_TRUE(writer.write_record({"1", "", "3"}));
  // Three empty fields still make a record, written as its two separators and the line feed.
  ASSERT_TRUE(writer.write_record({"", "", ""}));
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(read_file(path), "a,b,c\n1,,3\n,,\n");
}

TEST(CsvWriter, RefusesARecordOfAnotherLength) {
  TempFolder folder;
  Writer writer = create_or_die(folder.path() / "out.csv");
  // The first record fixes the number of fields that later ones must have.
  ASSERT_TRUE(writer.write_record({"a", "b", "c"}));
  auto written = writer.write_record({"1", "2"});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message,
            "found record with 2 fields, but the previous record has 3 fields");
}

TEST(CsvWriter, HoldsRecordsInItsBufferUntilItIsFull) {
  TempFolder folder;
  const auto path = folder.path() / "out.csv";
  const std::string field(99, 'x');  // 100 bytes a record with its line feed
  Writer writer = create_or_die(path);
  // The counts hold only for a default buffer of at least 8,100 and fewer than 8,200 bytes: 81
  // records must fit and the 82nd must not. A change of the buffer size outside that range needs
  // new counts here.
  for (int i = 0; i < 81; ++i)
    ASSERT_TRUE(writer.write_record({field}));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);  // 8,100 bytes fit the buffer
  ASSERT_TRUE(writer.write_record({field}));
  EXPECT_EQ(std::filesystem::file_size(path), 8100u);  // the full buffer went out first
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(std::filesystem::file_size(path), 8200u);
}

TEST(CsvWriter, WritesARecordLargerThanTheBufferStraightThrough) {
  TempFolder folder;
  const auto path = folder.path() / "out.csv";
  const std::string big(Writer::kBufferSize + 10, 'b');
  Writer writer = create_or_die(path);
  ASSERT_TRUE(writer.write_record({"small"}));
  ASSERT_TRUE(writer.write_record({big}));
  // The file is complete although the writer is still open: the waiting "small" went out first,
  // which keeps the order, and the big record did not stay in the buffer.
  EXPECT_EQ(read_file(path), "small\n" + big + "\n");
}

TEST(CsvWriter, TheObserverSeesEachPieceOfTheFileInOrderAsItGoes) {
  TempFolder folder;
  const auto path = folder.path() / "out.csv";
  std::vector<std::string> pieces;
  // As an export hands the writer a descriptor of its own, with its buffer and observer.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // The 16 is the buffer size. The vector is declared before the writer and so outlives it, which
  // matters because a writer dropped by a failed assertion can still flush into the observer.
  Writer writer = Writer::adopt(
      fd, path, {16, [&pieces](std::string_view bytes) { pieces.emplace_back(bytes); }});
  // This record takes 8 bytes with its line feed and the next piece 9, so together they make 17,
  // one more than the buffer holds.
  ASSERT_TRUE(writer.write_record({"a", "b,c"}));
  // write_records takes text that is already laid out, line feed included, and passes it on
  // unchanged.
  ASSERT_TRUE(writer.write_records("laid,out\n"));
  // Together the two are more than 16 bytes: the first went out, the second waits.
  EXPECT_EQ(pieces, std::vector<std::string>{"a,\"b,c\"\n"});
  // At 23 bytes this cannot fit even an empty buffer, so the waiting "laid,out" goes first and
  // this follows as a piece of its own.
  ASSERT_TRUE(writer.write_records("larger,than,the,buffer\n"));
  ASSERT_TRUE(writer.write_record({"d", "e"}));
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(pieces, (std::vector<std::string>{"a,\"b,c\"\n", "laid,out\n",
                                              "larger,than,the,buffer\n", "d,e\n"}));
  EXPECT_EQ(read_file(path), "a,\"b,c\"\nlaid,out\nlarger,than,the,buffer\nd,e\n");
  // After close, laid-out text is refused just as a record is.
  EXPECT_FALSE(writer.write_records("late\n"));
}

TEST(CsvWriter, DroppingTheWriterFlushesAndCloses) {
  TempFolder folder;
  const auto path = folder.path() / "out.csv";
  {
    Writer writer = create_or_die(path);
    ASSERT_TRUE(writer.write_record({"kept", "on", "drop"}));
  }
  EXPECT_EQ(read_file(path), "kept,on,drop\n");
}

TEST(CsvWriter, TruncatesAnExistingFile) {
  TempFolder folder;
  // The old content is longer than the new, so a file that was overwritten without being truncated
  // would show a leftover tail.
  const auto path = folder.write("out.csv", "an older and longer content\n");
  {
    Writer writer = create_or_die(path);
    ASSERT_TRUE(writer.write_record({"new"}));
  }
  EXPECT_EQ(read_file(path), "new\n");
}

TEST(CsvWriter, ReportsAFileThatCannotBeCreated) {
  TempFolder folder;
  // The parent folder does not exist and create does not make it, so the system's ENOENT comes
  // back as the code.
  const auto path = folder.path() / "missing" / "out.csv";
  auto writer = Writer::create(path);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().code, ENOENT);
  EXPECT_EQ(writer.error().message,
            "cannot create " + path.string() + ": No such file or directory");
}

TEST(CsvWriter, AClosedWriterAcceptsNoRecord) {
  TempFolder folder;
  Writer writer = create_or_die(folder.path() / "out.csv");
  ASSERT_TRUE(writer.close());
  EXPECT_FALSE(writer.write_record({"late"}));
}

TEST(CsvFieldTexts, NumbersAreShortestExactAndPositional) {
  struct Case {
    double value;
    const char* text;
  };
  // Large and small values are written without an exponent, so 1e21 becomes a 1 with 21 zeros.
  // Negative zero keeps its sign, and the values that are not finite have fixed words.
  const Case cases[] = {
      {5.0, "5"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {3.17300009727478, "3.17300009727478"},
      {-12.5, "-12.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_field(c.value), c.text) << c.text;
    EXPECT_EQ(number_field(std::optional<double>(c.value)), c.text) << c.text;
  }
  // The text given to fill is replaced, whatever it held before.
  std::string reused = "left over from before";
  // One string serves all the cases, so a longer text left from the case before would show behind
  // a shorter one. append_number_field is the opposite: it must keep what the row already holds.
  for (const Case& c : cases) {
    number_field(c.value, reused);
    EXPECT_EQ(reused, c.text);
    std::string row = "a,";
    append_number_field(row, c.value);
    EXPECT_EQ(row, "a," + std::string(c.text));
  }
}

TEST(CsvFieldTexts, AbsentValuesAreEmptyAndBooleansAreWords) {
  // An absent value gives an empty field, unlike a NaN that is present, which is written as "NaN".
  EXPECT_EQ(number_field(std::optional<double>()), "");
  EXPECT_EQ(bool_field(true), "true");
  EXPECT_EQ(bool_field(false), "false");
}

}  // namespace
}  // namespace veltrane::csv
