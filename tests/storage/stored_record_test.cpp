// A record's stored description on a real SQLite table: the check against its JSON description,
// the table's columns and statements made from it, a row read back into the record under each
// column's rule, and the row's JSON written from its cells as the record's own writer writes it.

#include "storage/stored_record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace veltrane::test {

// Every kind of member a stored record may have; the last column takes what it finds.
struct Gauge {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  bool on = false;
  std::optional<bool> checked;
  double level = 0.0;
  std::optional<double> reading;
  // Comparing whole records lets a test catch one wrong member anywhere. The doubles are compared
  // exactly, so a value must come back from SQLite without rounding.
  bool operator==(const Gauge&) const = default;
};

// Two fields, stored in the other order.
struct Misdescribed {
  std::string a;
  std::string b;
};

// One field, stored with a column too many.
struct Overdescribed {
  std::string a;
  std::string b;
};

// Two fields, the second with no column: unstored, unless the store keeps it elsewhere.
struct Underdescribed {
  std::string a;
  std::string b;
};
// Has the same members, fields and columns as Underdescribed, so the kept_elsewhere list alone
// decides that this one passes the check and the other fails.
struct KeptApart {
  std::string a;
  std::string b;
};

}  // namespace veltrane::test

template <>
struct veltrane::json::RecordTraits<veltrane::test::Gauge> {
  using R = veltrane::test::Gauge;
  static constexpr std::string_view name = "Gauge";
  // The plain members are marked required and the std::optional ones are not. The order here
  // matters too: the columns below must follow it for Gauge to count as a StoredRecord.
  static constexpr std::array fields = {
      field<&R::id>("id", Presence::required),
      field<&R::name>("name", Presence::required),
      field<&R::note>("note"),
      field<&R::on>("on", Presence::required),
      field<&R::checked>("checked"),
      field<&R::level>("level", Presence::required),
      field<&R::reading>("reading"),
  };
};

template <>
struct veltrane::storage::TableTraits<veltrane::test::Gauge> {
  using R = veltrane::test::Gauge;
  static constexpr std::string_view table = "gauges";
  // These stand in the order of the JSON fields, but a column's name may differ from its field's:
  // the field "on" is stored as is_on, ON being a keyword in SQL. Only reading is lenient; the
  // other columns keep the default rule.
  static constexpr std::tuple columns = {
      column<&R::id>("id", Key::primary),
      column<&R::name>("name"),
      column<&R::note>("note"),
      column<&R::on>("is_on"),
      column<&R::checked>("checked"),
      column<&R::level>("level"),
      column<&R::reading, sqlite::Rule::lenient>("reading"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::test::Misdescribed> {
  using R = veltrane::test::Misdescribed;
  static constexpr std::string_view name = "Misdescribed";
  static constexpr std::array fields = {field<&R::a>("a"), field<&R::b>("b")};
};

template <>
struct veltrane::storage::TableTraits<veltrane::test::Misdescribed> {
  using R = veltrane::test::Misdescribed;
  static constexpr std::string_view table = "misdescribed";
  // Each column has a field and each field a column, so the swapped order is the one thing left
  // for the check to refuse.
  static constexpr std::tuple columns = {column<&R::b>("b"), column<&R::a>("a")};
};

template <>
struct veltrane::json::RecordTraits<veltrane::test::Overdescribed> {
  using R = veltrane::test::Overdescribed;
  static constexpr std::string_view name = "Overdescribed";
  static constexpr std::array fields = {field<&R::a>("a")};
};

template <>
struct veltrane::storage::TableTraits<veltrane::test::Overdescribed> {
  using R = veltrane::test::Overdescribed;
  static constexpr std::string_view table = "overdescribed";
  static constexpr std::tuple columns = {column<&R::a>("a"), column<&R::b>("b")};
};

template <>
struct veltrane::json::RecordTraits<veltrane::test::Underdescribed> {
  using R = veltrane::test::Underdescribed;
  static constexpr std::string_view name = "Underdescribed";
  static constexpr std::array fields = {field<&R::a>("a"), field<&R::b>("b")};
};

template <>
struct veltrane::storage::TableTraits<veltrane::test::Underdescribed> {
  using R = veltrane::test::Underdescribed;
  static constexpr std::string_view table = "underdescribed";
  static constexpr std::tuple columns = {column<&R::a>("a")};
};

template <>
struct veltrane::json::RecordTraits<veltrane::test::KeptApart> {
  using R = veltrane::test::KeptApart;
  static constexpr std::string_view name = "KeptApart";
  static constexpr std::array fields = {field<&R::a>("a"), field<&R::b>("b")};
};

template <>
struct veltrane::storage::TableTraits<veltrane::test::KeptApart> {
  using R = veltrane::test::KeptApart;
  static constexpr std::string_view table = "kept_apart";
  static constexpr std::tuple columns = {column<&R::a>("a")};
  // Names the field through its member rather than by a string, so renaming the member without
  // changing this line fails to compile.
  static constexpr std::array kept_elsewhere = {json::detail::member_name<&R::b>()};
};

namespace veltrane::storage {
namespace {

using test::Gauge;

// These are checked while compiling, so a description that is wrongly accepted or refused stops
// the build before a test can run. The three refusals cover order, a surplus column and a missing
// one; the last line shows the one way a field may go without a column.
static_assert(StoredRecord<Gauge>);
static_assert(!StoredRecord<test::Misdescribed>, "columns in another order than the fields");
static_assert(!StoredRecord<test::Overdescribed>, "a column for no field");
static_assert(!StoredRecord<test::Underdescribed>, "a field after the columns, kept nowhere");
static_assert(StoredRecord<test::KeptApart>, "a field after the columns, kept elsewhere");

TEST(StoredRecord, MakesTheTablesColumnsAndStatementsFromItsDescription) {
  EXPECT_EQ(column_list<Gauge>(), "id, name, note, is_on, checked, level, reading");
  // The prefix goes before each name, not once before the list, so that the list can be used with
  // a table alias in a join.
  EXPECT_EQ(column_list<Gauge>("g."),
            "g.id, g.name, g.note, g.is_on, g.checked, g.level, g.reading");
  // The type follows the member: integers and bools become INTEGER, strings TEXT, doubles REAL.
  // NOT NULL is left off the optional members, and off the key, since SQLite never stores a null
  // in an INTEGER PRIMARY KEY.
  EXPECT_EQ(column_definitions<Gauge>(),
            "id INTEGER PRIMARY KEY,\n  name TEXT NOT NULL,\n  note TEXT,\n  is_on INTEGER NOT "
            "NULL,\n  checked INTEGER,\n  level REAL NOT NULL,\n  reading REAL");
  // Parameters count from 1 in column order, so id binds to ?1 and reading to ?7. The columns are
  // named, so the statement does not depend on the order in which the table was created.
  EXPECT_EQ(insert_sql<Gauge>(),
            "INSERT INTO gauges (id, name, note, is_on, checked, level, reading) VALUES (?1, ?2, "
            "?3, ?4, ?5, ?6, ?7)");
}

class StoredGauges : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sqlite::Connection::open(folder_.path() / "gauges.sqlite3");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test reaches db_
    // while it is still empty.
    ASSERT_TRUE(opened) << opened.error().message;
    db_.emplace(std::move(opened).value());
    const std::string create = "CREATE TABLE gauges (" + column_definitions<Gauge>() + ")";
    ASSERT_TRUE(db_->exec(create));
  }

  // Binds each record to one prepared insert. A failed ASSERT here leaves only this helper, not
  // the test that called it, so the caller still goes on to its own checks.
  void store(const std::vector<Gauge>& gauges) {
    auto insert = db_->prepare(insert_sql<Gauge>());
    ASSERT_TRUE(insert) << insert.error().message;
    for (const Gauge& gauge : gauges) {
      auto bound = bind_record(*insert, gauge);
      ASSERT_TRUE(bound) << bound.error().message();
      ASSERT_TRUE(insert->run());
      // SQLite refuses new bindings on a statement that is still in the middle of a run, so it is
      // reset before the next record is bound.
      insert->reset();
    }
  }

  sqlite::Statement select() {
    // Ordering by id lets a test walk its own list beside the rows, provided that list is in
    // ascending id order. The columns come from column_list, so each cell stands at the position
    // its reader expects.
    auto statement = db_->prepare("SELECT " + column_list<Gauge>() + " FROM gauges ORDER BY id");
    // An ASSERT cannot be used in a function that returns a value, hence EXPECT.
    EXPECT_TRUE(statement) << statement.error().message;
    return std::move(statement).value();
  }

  // Members are destroyed in reverse order, so with the folder declared first the connection
  // closes before the folder that holds its file goes.
  test_support::TempFolder folder_;
  std::optional<sqlite::Connection> db_;
};

std::string reply_text_of(const Gauge& gauge) {
  json::Writer writer;
  json::write_record(writer, gauge);
  return writer.take();
}

// Allocates what json_room asks for, lets put_json write straight into it, and cuts the text at
// the end pointer it returns. json_room must therefore be an upper bound: put_json is given no
// length to stop at.
std::string json_of(const Cells<Gauge>& cells) {
  std::string text(json_room(cells), '\0');
  text.resize(static_cast<std::size_t>(put_json(text.data(), cells) - text.data()));
  return text;
}

TEST_F(StoredGauges, ReadsRowsBackAndWritesThemAsTheRecordsJson) {
  constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto kHighest = std::numeric_limits<std::int64_t>::max();
  // The ids ascend to match the ORDER BY in select(). Among them the rows hold both ends of the
  // integer range, characters JSON must escape, text beyond ASCII, a 70000-character name, and
  // doubles both tiny and huge. The second note is null and the third is empty, which must stay
  // different.
  const std::vector<Gauge> gauges = {
      {kLowest, "Quote \" backslash \\ nl \n \x01", "Rivière — 北", true, false, -0.5, 1e-7},
      {-1, "", std::nullopt, false, std::nullopt, 0.0, std::nullopt},
      {0, "zero", "", false, true, 123456789012345678.0, 0.1},
      {kHighest, std::string(70000, 'x'), std::nullopt, true, std::nullopt, 1e300, -2.0},
  };
  store(gauges);
  sqlite::Statement rows = select();
  // Reuse also shows that each read overwrites what was there: the first row leaves a note, and
  // the second, whose note is null, must clear it.
  Gauge reused;  // a record whose texts keep their storage from row to row
  for (const Gauge& expected : gauges) {
    ASSERT_TRUE(rows.step().value());
    Cells<Gauge> cells;
    auto read = read_cells(rows, cells);
    ASSERT_TRUE(read) << read.error().message();
    // The two texts must match byte for byte, so number format, escapes and the treatment of
    // absent members all have to agree between the two writers.
    EXPECT_EQ(json_of(cells), reply_text_of(expected)) << expected.id;
    EXPECT_EQ(cells.get<&Gauge::name>(), expected.name);
    EXPECT_EQ(cells.get<&Gauge::checked>(), expected.checked);
    // Reads the same row a second time, with no step in between, now into a whole record.
    ASSERT_TRUE(read_record(rows, reused));
    EXPECT_EQ(reused, expected);
  }
  EXPECT_FALSE(rows.step().value());
}

// The strict columns fail on a value of another class with the read's own error; the lenient
// one takes a number, a text that reads as one, or nothing.
TEST_F(StoredGauges, ReadsEachColumnUnderItsRule) {
  store({{1, "one", std::nullopt, false, std::nullopt, 1.0, std::nullopt}});
  // Each update is the tail of the UPDATE below. Errors count columns from 0, so level is column 5
  // here although it binds to ?6. The wrong types survive storage because SQLite converts only
  // where it can: 0.5 stays REAL in an INTEGER column, and a blob stays a blob. The CAST gives its
  // bytes the type TEXT, so that case passes the type check and fails on its encoding.
  const struct {
    const char* update;
    const char* error;  // none when the row reads
    std::optional<double> reading;
  } cases[] = {
      {"reading = ' 12.5 '", nullptr, 12.5},
      {"reading = 7", nullptr, 7.0},
      {"reading = 'high'", nullptr, std::nullopt},
      {"reading = x'00'", nullptr, std::nullopt},
      {"reading = NULL", nullptr, std::nullopt},
      {"level = 'one'", "column 5 (level): expected REAL, found TEXT", std::nullopt},
      {"level = x'00'", "column 5 (level): expected REAL, found BLOB", std::nullopt},
      {"is_on = 0.5", "column 3 (is_on): expected INTEGER, found REAL", std::nullopt},
      {"note = CAST(x'c328' AS TEXT)", "column 2 (note): text is not valid UTF-8", std::nullopt},
      {"name = x'41'", "column 1 (name): expected TEXT, found BLOB", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update);
    // Puts the strict columns back to good values before applying the case. When a column is
    // assigned twice in one UPDATE, SQLite uses the last assignment, so "level = 1.0, ..., level =
    // 'one'" stores 'one'.
    ASSERT_TRUE(db_->exec("UPDATE gauges SET level = 1.0, is_on = 0, note = NULL, name = 'one', " +
                          std::string(c.update)));
    sqlite::Statement rows = select();
    ASSERT_TRUE(rows.step().value());
    Gauge gauge;
    auto read = read_record(rows, gauge);
    if (c.error != nullptr) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), std::string("database operation failed: ") + c.error);
    } else {
      ASSERT_TRUE(read) << read.error().message();
      // An unusable value in the lenient column gives an empty optional and a successful read, so
      // 'high' and NULL look alike to the caller.
      EXPECT_EQ(gauge.reading, c.reading);
    }
  }
}

}  // namespace
}  // namespace veltrane::storage
