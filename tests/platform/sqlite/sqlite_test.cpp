/*
 * These tests drive the SQLite wrapper against real databases, either in memory or in a temporary
 * folder. Small helpers open a connection, run SQL and count rows, and report a failure to
 * GoogleTest themselves. Two parameterized suites take their rows from tables: one renders each
 * column read as text and compares that text, the other races two connections for a write lock.
 * The later tests first build a database through an ordinary connection, close it, and open it
 * again through the functions for foreign files, checking what those still allow and what they
 * leave on disk.
 */
#include "platform/sqlite/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>

#include "support/foreign_limit.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::sqlite {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

using veltrane::test_support::TempFolder;

Connection open_or_die(const fs::path& path) {
  auto connection = Connection::open(path);
  // ADD_FAILURE is used because ASSERT macros return without a value and so do not compile in a
  // function that returns a Connection.
  if (!connection) ADD_FAILURE() << connection.error().message;
  return std::move(connection).value();
}

// ":memory:" is a special name, not a file, so the path may not be made absolute.
Connection open_memory() {
  // Each call yields a separate, empty database that vanishes with its connection.
  auto connection = Connection::open(":memory:", {.accept_uri = true});
  if (!connection) ADD_FAILURE() << connection.error().message;
  return std::move(connection).value();
}

void exec_or_die(Connection& connection, const char* sql) {
  const auto done = connection.exec(sql);
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but carries on
  // with its next line.
  ASSERT_TRUE(done) << done.error().message;
}

// Returns -1 when the query cannot be prepared or stepped, which no real count can be, so a table
// that is not there is told apart from an empty one. The name is pasted into the SQL unquoted and
// must be a plain identifier.
std::int64_t count_rows(Connection& connection, const char* table) {
  auto statement = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table);
  // Only an error is tested here and not whether a row came, since COUNT(*) gives exactly one row
  // even for an empty table.
  if (!statement || !statement->step()) return -1;
  return statement->read<std::int64_t>(0).value();
}

TEST(QuoteSqlIdentifier, DoublesEveryQuote) {
  EXPECT_EQ(quote_sql_identifier("a"), "\"a\"");
  EXPECT_EQ(quote_sql_identifier("my \"basin\""), "\"my \"\"basin\"\"\"");
  // The quote inside the name is doubled, so the name does not end there and the rest stays part
  // of one identifier instead of becoming a second statement.
  EXPECT_EQ(quote_sql_identifier("x\"; DROP TABLE t; --"), "\"x\"\"; DROP TABLE t; --\"");
}

TEST(Connection, WritesAndReadsEveryKindOfValueByNumber) {
  TempFolder folder;
  Connection connection = open_or_die(folder.path() / "values.sqlite3");
  exec_or_die(connection, "CREATE TABLE t (a TEXT, b INTEGER, c REAL, d TEXT, e BLOB)");

  // The parameters are numbered backwards on purpose: value 1 goes to the last column and value 5
  // to the first. Binding by order of appearance instead of by number would put the blob into
  // column a.
  auto insert = connection.prepare("INSERT INTO t VALUES (?5, ?4, ?3, ?2, ?1)");
  ASSERT_TRUE(insert) << insert.error().message;
  // The blob starts with a zero byte, so code that treated it as a C string would read it back
  // empty.
  const std::array<std::byte, 3> blob{std::byte{0}, std::byte{0xff}, std::byte{7}};
  ASSERT_TRUE(insert->bind_blob(1, blob));
  ASSERT_TRUE(insert->bind_optional_text(2, std::nullopt));
  ASSERT_TRUE(insert->bind_double(3, 45.25));
  // This is -(2^53 + 1), the first negative integer that a double cannot hold; a detour through
  // floating point would change its last digit.
  ASSERT_TRUE(insert->bind_int64(4, -9'007'199'254'740'993));
  ASSERT_TRUE(insert->bind_text(5, "Rivière Ø"));
  ASSERT_TRUE(insert->run());
  EXPECT_EQ(connection.changes(), 1);

  auto select = connection.prepare("SELECT a, b, c, d, e FROM t");
  ASSERT_TRUE(select);
  ASSERT_TRUE(select->step().value());
  EXPECT_EQ(select->column_count(), 5);
  // Columns count from 0, unlike the parameters above, which count from 1, so index 2 is the third
  // column.
  EXPECT_EQ(select->column_name(2), "c");
  EXPECT_EQ(select->read<std::string>(0).value(), "Rivière Ø");
  EXPECT_EQ(select->read<std::int64_t>(1).value(), -9'007'199'254'740'993);
  EXPECT_EQ(select->read<double>(2).value(), 45.25);
  EXPECT_EQ(select->read<std::optional<std::string>>(3).value(), std::nullopt);
  EXPECT_EQ(select->column_type(3), ColumnType::null);
  EXPECT_EQ(select->read<std::vector<std::byte>>(4).value(),
            std::vector<std::byte>(blob.begin(), blob.end()));
  // A step that succeeds with false means the rows are used up; an error would be a failed result
  // instead.
  EXPECT_FALSE(select->step().value());
}

TEST(Statement, RunsAgainAfterResetWithNewBindings) {
  TempFolder folder;
  Connection connection = open_or_die(folder.path() / "reset.sqlite3");
  exec_or_die(connection, "CREATE TABLE t (n INTEGER)");
  auto insert = connection.prepare("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(insert);
  for (std::int64_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(insert->bind_optional_int64(1, n));
    ASSERT_TRUE(insert->run());
    // SQLite refuses to bind to a statement that was stepped and not reset since, so the reset has
    // to come before the next round's bind.
    insert->reset();
  }
  EXPECT_EQ(count_rows(connection, "t"), 3);
  auto sum = connection.prepare("SELECT sum(n) FROM t");  // each run bound its own value
  ASSERT_TRUE(sum && sum->step());
  // The sum is 1 + 2 + 3 = 6. Had the first binding stuck, the count would still be 3 but the sum
  // would be 3 as well.
  EXPECT_EQ(sum->read<std::int64_t>(0).value(), 6);
}

// The reads of one value at a time, under either rule.
struct ReadCase {
  // An SQL expression, pasted into "SELECT ... AS v", so that SQLite itself decides the storage
  // class of the value.
  const char* value_sql;
  // The type to read and the rule are already fixed inside this function, which lets reads of
  // different types share one table.
  std::function<std::string(const Statement&)> read;
  const char* expected;
};

// Each overload puts its own type name before the value, so a test also notices when a number
// arrives by another type: 7 reads as "int 7", "i32 7" or "double 7.000000".
std::string show(std::string_view text) {
  return "text " + std::string(text);
}
std::string show(std::int32_t value) {
  return "i32 " + std::to_string(value);
}
std::string show(std::uint32_t value) {
  return "u32 " + std::to_string(value);
}
std::string show(const std::vector<std::byte>& bytes) {
  return "blob of " + std::to_string(bytes.size());
}
std::string show(std::int64_t value) {
  return "int " + std::to_string(value);
}
// std::to_string prints six decimals, which is why the tables expect 3 as "double 3.000000".
std::string show(double value) {
  return "double " + std::to_string(value);
}
std::string show(bool value) {
  return value ? "true" : "false";
}
// The overloads above must be declared before this template. Its inner call to show is looked up
// by argument type only in namespace std, or nowhere for plain numbers, so an overload declared
// further down would not be found.
template <class T>
std::string show(const std::optional<T>& value) {
  return value ? show(*value) : "none";
}

// Turns a result into one line whether it succeeded or not, so that the tables can expect values
// and errors alike. The number shown is the SQLite code: 20 is SQLITE_MISMATCH and 25 is
// SQLITE_RANGE.
template <class T>
std::string describe(const Result<T>& result) {
  if (!result)
    return "error " + std::to_string(result.error().code) + ": " + result.error().message;
  return show(*result);
}

// Without a named rule the read is strict and gives a Result, which goes through describe.
template <class T>
std::string read_first(const Statement& s) {
  return describe(s.read<T>(0));
}
// A lenient read gives the value itself and no Result, since it has no error to report, so it goes
// straight to show.
template <class T>
std::string read_lenient(const Statement& s, int index = 0) {
  return show(s.read<T, Rule::lenient>(index));
}

const auto read_text = read_first<std::string>;
const auto read_text_view = read_first<std::string_view>;
const auto read_optional_text = read_first<std::optional<std::string>>;
const auto read_int = read_first<std::int64_t>;
const auto read_i32 = read_first<std::int32_t>;
const auto read_optional_u32 = read_first<std::optional<std::uint32_t>>;
const auto read_double = read_first<double>;
const auto read_optional_double = read_first<std::optional<double>>;
const auto read_bool = read_first<bool>;
const auto read_optional_bool = read_first<std::optional<bool>>;
const auto read_blob = read_first<std::vector<std::byte>>;
// The test statement selects a single column, so index 1 is just past its end.
const auto read_second_column = [](const Statement& s) { return describe(s.read<std::string>(1)); };
const auto lenient_text = [](const Statement& s) {
  return read_lenient<std::optional<std::string_view>>(s);
};
const auto lenient_double = [](const Statement& s) {
  return read_lenient<std::optional<double>>(s);
};
const auto lenient_i32 = [](const Statement& s) {
  return read_lenient<std::optional<std::int32_t>>(s);
};
const auto lenient_bool = [](const Statement& s) { return read_lenient<std::optional<bool>>(s); };
const auto lenient_blob = [](const Statement& s) {
  return read_lenient<std::optional<std::vector<std::byte>>>(s);
};
const auto lenient_second_column = [](const Statement& s) {
  return read_lenient<std::optional<double>>(s, 1);
};

// GoogleTest finds this by its name and uses it when it prints a parameter; otherwise it would
// show the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.value_sql << " -> " << c.expected;
}

// Strict reads accept only their storage class; a lenient read takes any value and never fails:
// what is not of its type is none, and a number may be a text that reads as one.
class CellReads : public testing::TestWithParam<ReadCase> {};

TEST_P(CellReads, FollowTheirRule) {
  Connection connection = open_memory();
  // The alias v is the column name that appears as "(v)" in the expected error messages.
  auto statement = connection.prepare(std::string("SELECT ") + GetParam().value_sql + " AS v");
  ASSERT_TRUE(statement) << statement.error().message;
  ASSERT_TRUE(statement->step().value());
  EXPECT_EQ(GetParam().read(*statement), GetParam().expected);
}

// An INTEGER may be read as a double, but a REAL is refused as an integer even when it is whole,
// as 7.0 is. NULL is an error unless the type is optional. The bytes ed a0 80 would encode the
// surrogate U+D800, which UTF-8 forbids, and 2147483648 is one more than a 32-bit signed integer
// holds.
INSTANTIATE_TEST_SUITE_P(
    Strict, CellReads,
    testing::Values(
        ReadCase{"'abc'", read_text, "text abc"}, ReadCase{"''", read_text, "text "},
        ReadCase{"NULL", read_text, "error 20: column 0 (v): expected TEXT, found NULL"},
        ReadCase{"12", read_text, "error 20: column 0 (v): expected TEXT, found INTEGER"},
        ReadCase{"x'41'", read_text, "error 20: column 0 (v): expected TEXT, found BLOB"},
        ReadCase{"CAST(x'c328' AS TEXT)", read_text,
                 "error 20: column 0 (v): text is not valid UTF-8"},
        ReadCase{"CAST(x'eda080' AS TEXT)", read_text,
                 "error 20: column 0 (v): text is not valid UTF-8"},
        ReadCase{"NULL", read_optional_text, "none"},
        ReadCase{"2.5", read_optional_text, "error 20: column 0 (v): expected TEXT, found REAL"},
        ReadCase{"'7'", read_int, "error 20: column 0 (v): expected INTEGER, found TEXT"},
        ReadCase{"7.0", read_int, "error 20: column 0 (v): expected INTEGER, found REAL"},
        ReadCase{"3", read_double, "double 3.000000"},
        ReadCase{"'3'", read_double, "error 20: column 0 (v): expected REAL, found TEXT"},
        ReadCase{"NULL", read_double, "error 20: column 0 (v): expected REAL, found NULL"},
        ReadCase{"NULL", read_optional_double, "none"}, ReadCase{"0", read_bool, "false"},
        ReadCase{"2", read_bool, "true"}, ReadCase{"-1", read_bool, "true"},
        ReadCase{"1.0", read_bool, "error 20: column 0 (v): expected INTEGER, found REAL"},
        ReadCase{"NULL", read_bool, "error 20: column 0 (v): expected INTEGER, found NULL"},
        ReadCase{"NULL", read_optional_bool, "none"},
        ReadCase{"'1'", read_optional_bool, "error 20: column 0 (v): expected INTEGER, found TEXT"},
        ReadCase{"1", read_second_column, "error 25: column index 1 is out of range"},
        ReadCase{"'Rivière'", read_text_view, "text Rivière"},
        ReadCase{"x'41'", read_text_view, "error 20: column 0 (v): expected TEXT, found BLOB"},
        ReadCase{"-2147483648", read_i32, "i32 -2147483648"},
        ReadCase{"2147483648", read_i32,
                 "error 20: column 0 (v): integer 2147483648 is out of range"},
        ReadCase{"NULL", read_i32, "error 20: column 0 (v): expected INTEGER, found NULL"},
        ReadCase{"4294967295", read_optional_u32, "u32 4294967295"},
        ReadCase{"-1", read_optional_u32, "error 20: column 0 (v): integer -1 is out of range"},
        ReadCase{"NULL", read_optional_u32, "none"}, ReadCase{"x''", read_blob, "blob of 0"},
        ReadCase{"x'00ff'", read_blob, "blob of 2"},
        ReadCase{"''", read_blob, "error 20: column 0 (v): expected BLOB, found TEXT"},
        ReadCase{"NULL", read_blob, "error 20: column 0 (v): expected BLOB, found NULL"}));

INSTANTIATE_TEST_SUITE_P(
    Lenient, CellReads,
    testing::Values(
        ReadCase{"'B'", lenient_text, "text B"}, ReadCase{"''", lenient_text, "text "},
        ReadCase{"7", lenient_text, "none"}, ReadCase{"x'42'", lenient_text, "none"},
        ReadCase{"NULL", lenient_text, "none"},
        ReadCase{"CAST(x'c328' AS TEXT)", lenient_text, "none"},
        ReadCase{"7", lenient_double, "double 7.000000"},
        ReadCase{"2.5", lenient_double, "double 2.500000"},
        ReadCase{"' 12.5 '", lenient_double, "double 12.500000"},
        ReadCase{"'-3e2'", lenient_double, "double -300.000000"},
        ReadCase{"'twelve'", lenient_double, "none"}, ReadCase{"''", lenient_double, "none"},
        ReadCase{"CAST(x'31c3' AS TEXT)", lenient_double, "none"},
        ReadCase{"x'31'", lenient_double, "none"}, ReadCase{"NULL", lenient_double, "none"},
        ReadCase{"1", lenient_second_column, "none"},  // past the row's last column
        ReadCase{"2147483647", lenient_i32, "i32 2147483647"},
        ReadCase{"2147483648", lenient_i32, "none"}, ReadCase{"'5'", lenient_i32, "none"},
        ReadCase{"5.0", lenient_i32, "none"}, ReadCase{"-4", lenient_bool, "true"},
        ReadCase{"0", lenient_bool, "false"}, ReadCase{"0.0", lenient_bool, "none"},
        ReadCase{"x'0102'", lenient_blob, "blob of 2"}, ReadCase{"'ab'", lenient_blob, "none"}));

TEST(Statement, ReadsNothingBeforeTheFirstStep) {
  Connection connection = open_memory();
  auto statement = connection.prepare("SELECT 1");
  ASSERT_TRUE(statement);
  // The type is optional, yet the strict read fails: having no row is an error and must not look
  // like a NULL in the column.
  const auto value = statement->read<std::optional<std::int64_t>>(0);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().code, SQLITE_RANGE);
  // The extra parentheses keep the macro from splitting its arguments at the comma in the template
  // list.
  EXPECT_EQ((statement->read<std::optional<std::int64_t>, Rule::lenient>(0)), std::nullopt);
}

TEST(Statement, BindingAMissingParameterFails) {
  Connection connection = open_memory();
  auto statement = connection.prepare("SELECT ?1");
  ASSERT_TRUE(statement);
  const auto bound = statement->bind_text(2, "x");
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().code, SQLITE_RANGE);
  EXPECT_EQ(bound.error().message, "column index out of range");
}

TEST(Connection, PrepareReportsSqliteMessageAndRefusesEmptyText) {
  Connection connection = open_memory();
  const auto bad = connection.prepare("SELECT FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, SQLITE_ERROR);
  // The text is SQLite's own message, passed on unchanged.
  EXPECT_EQ(bad.error().message, "near \"FROM\": syntax error");

  // SQLite accepts text holding nothing but blanks and comments and then yields no statement at
  // all. The wrapper reports that as misuse, so that a successful prepare does not hand out a
  // statement with nothing to run.
  const auto empty = connection.prepare("  -- nothing\n");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, SQLITE_MISUSE);
}

TEST(Connection, ExecStopsAtTheFirstFailingStatement) {
  Connection connection = open_memory();
  // Outside a transaction each statement commits by itself. The third one repeats the key 'a' and
  // fails, the first 'a' stays, and 'b' is never tried, hence the count of 1.
  const auto done = connection.exec(
      "CREATE TABLE t (k TEXT PRIMARY KEY NOT NULL); INSERT INTO t VALUES ('a');"
      "INSERT INTO t VALUES ('a'); INSERT INTO t VALUES ('b');");
  ASSERT_FALSE(done);
  // The code is the extended one, here 1555; primary_code() reduces it to its low byte, 1555 - 6 *
  // 256 = 19, which is SQLITE_CONSTRAINT.
  EXPECT_EQ(done.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(done.error().primary_code(), SQLITE_CONSTRAINT);
  EXPECT_EQ(done.error().message, "UNIQUE constraint failed: t.k");
  EXPECT_EQ(count_rows(connection, "t"), 1);
}

TEST(Connection, ReadOnlyOpenDoesNotCreateTheFile) {
  TempFolder folder;
  const fs::path path = folder.path() / "missing.sqlite3";
  const auto read_only = Connection::open(path, {.mode = OpenMode::read_only});
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().primary_code(), SQLITE_CANTOPEN);
  EXPECT_EQ(read_only.error().message, "unable to open database file");
  EXPECT_FALSE(fs::exists(path));

  // With the default mode the same path is created, which shows that it was the mode and not the
  // folder that kept the file away before.
  EXPECT_TRUE(Connection::open(path));
  EXPECT_TRUE(fs::exists(path));
}

TEST(Connection, OpeningAFolderFails) {
  TempFolder folder;
  const auto opened = Connection::open(folder.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().primary_code(), SQLITE_CANTOPEN);
}

TEST(Connection, PragmaHelpersReadAndSet) {
  TempFolder folder;
  Connection connection = open_or_die(folder.path() / "pragma.sqlite3");
  EXPECT_EQ(connection.set_pragma("journal_mode", "WAL").value(), "wal");
  EXPECT_EQ(connection.pragma("journal_mode").value(), "wal");
  EXPECT_EQ(connection.set_pragma("foreign_keys", "ON").value(), std::nullopt);
  EXPECT_EQ(connection.pragma("foreign_keys").value(), "1");

  const auto injected = connection.set_pragma("journal_mode", "WAL; DROP TABLE x");
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().code, SQLITE_MISUSE);
  EXPECT_FALSE(connection.pragma("user_version; SELECT 1"));
}

// Two connections on one file: the first holds the write lock for `hold`, the second asks for it.
struct LockCase {
  // How long the second connection keeps trying before it gives up.
  milliseconds timeout;
  milliseconds hold;
  bool succeeds;
};

void PrintTo(const LockCase& c, std::ostream* os) {
  *os << "timeout " << c.timeout.count() << " ms, held " << c.hold.count() << " ms";
}

class BusyTimeout : public testing::TestWithParam<LockCase> {};

TEST_P(BusyTimeout, WaitsForALockHeldByAnotherConnection) {
  TempFolder folder;
  const fs::path path = folder.path() / "locks.sqlite3";
  Connection holder = open_or_die(path);
  ASSERT_TRUE(holder.set_pragma("journal_mode", "WAL"));
  exec_or_die(holder, "CREATE TABLE t (n INTEGER)");
  // An immediate transaction takes the write lock at its start and not at its first write, so the
  // lock is surely held before the other thread begins.
  auto lock = Transaction::begin(holder, TransactionKind::immediate);
  ASSERT_TRUE(lock);

  // The waiter needs a connection of its own, because a lock is held against other connections and
  // not against the one that has it. It returns both the outcome and the time the insert took.
  auto waiter = std::async(std::launch::async, [&] {
    Connection second = open_or_die(path);
    EXPECT_TRUE(second.set_busy_timeout(GetParam().timeout));
    const auto start = std::chrono::steady_clock::now();
    auto done = second.exec("INSERT INTO t VALUES (1)");
    return std::make_pair(std::move(done), std::chrono::steady_clock::now() - start);
  });
  std::this_thread::sleep_for(GetParam().hold);
  ASSERT_TRUE(lock->commit());

  const auto [done, waited] = waiter.get();
  EXPECT_EQ(bool(done), GetParam().succeeds);
  if (GetParam().succeeds) {
    // The waiter starts its clock only after it has opened the file, when part of the hold may
    // already be over; the 50 ms allow for that.
    EXPECT_GE(waited, GetParam().hold - milliseconds(50));
    EXPECT_EQ(count_rows(holder, "t"), 1);
  } else {
    EXPECT_EQ(done.error().code, SQLITE_BUSY);
    EXPECT_EQ(done.error().message, "database is locked");
    // A refusal must not come early: the full timeout has to pass before SQLite reports the lock.
    EXPECT_GE(waited, GetParam().timeout);
    EXPECT_EQ(count_rows(holder, "t"), 0);
  }
}

// A hold of 400 ms ends well within 5000 ms, so the insert goes through; a hold of 600 ms outlasts
// 100 ms, so it fails; and a timeout of 0 does not wait at all.
INSTANTIATE_TEST_SUITE_P(Locks, BusyTimeout,
                         testing::Values(LockCase{milliseconds(5000), milliseconds(400), true},
                                         LockCase{milliseconds(100), milliseconds(600), false},
                                         LockCase{milliseconds(0), milliseconds(300), false}));

TEST(Transaction, RollsBackWhenLeftWithoutCommit) {
  TempFolder folder;
  Connection connection = open_or_die(folder.path() / "tx.sqlite3");
  exec_or_die(connection, "CREATE TABLE t (n INTEGER)");
  {
    // The object has to be destroyed for the rollback to happen, so the inner braces end its life
    // before the checks that follow.
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction);
    EXPECT_TRUE(connection.in_transaction());
    exec_or_die(connection, "INSERT INTO t VALUES (1)");
  }
  EXPECT_FALSE(connection.in_transaction());
  EXPECT_EQ(count_rows(connection, "t"), 0);

  {
    auto transaction = Transaction::begin(connection, TransactionKind::immediate);
    ASSERT_TRUE(transaction);
    exec_or_die(connection, "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(transaction->commit());
    // The transaction is already over, so a second commit fails; the row from the first one stays.
    EXPECT_FALSE(transaction->commit());
  }
  EXPECT_EQ(count_rows(connection, "t"), 1);
}

TEST(Transaction, EndedElsewhereIsLeftAlone) {
  Connection connection = open_memory();
  exec_or_die(connection, "CREATE TABLE t (n INTEGER)");
  {
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction);
    // The transaction ends behind the object's back. The insert after it then commits by itself,
    // and the object's destructor must leave that row alone.
    exec_or_die(connection, "ROLLBACK");
    exec_or_die(connection, "INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(count_rows(connection, "t"), 1);
  const auto nested = Transaction::begin(connection);
  ASSERT_TRUE(nested);
  // SQLite does not nest transactions begun this way, and the first one is still open because its
  // object is alive.
  const auto second = Transaction::begin(connection);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "cannot start a transaction within a transaction");
}

// A function with a side effect, as an application might register one. It is not marked
// innocuous, so an untrusted schema must not reach it.
void side_effect(sqlite3_context* context, int, sqlite3_value**) {
  // The counter comes in as the pointer given at registration, so each connection can count its
  // own calls.
  ++*static_cast<int*>(sqlite3_user_data(context));
  sqlite3_result_int(context, 1);
}

// A function belongs to the connection and is not stored in the file, so each connection that is
// to know it must register it again. The counter has to outlive every statement that might call
// the function.
void register_side_effect(Connection& connection, int* calls) {
  ASSERT_EQ(sqlite3_create_function(connection.native_handle(), "side_effect", 0, SQLITE_UTF8,
                                    calls, side_effect, nullptr, nullptr),
            SQLITE_OK);
}

// A database as a stranger might hand it over: a view and a trigger that call the function.
fs::path make_hostile_database(const fs::path& path) {
  Connection maker = open_or_die(path);
  int calls = 0;
  register_side_effect(maker, &calls);
  // The row is inserted before the trigger exists, so building the database does not fire it.
  exec_or_die(maker,
              "CREATE TABLE stations (n TEXT);"
              "INSERT INTO stations VALUES ('01AA001');"
              "CREATE VIEW stations_view AS SELECT n, side_effect() AS fired FROM stations;"
              "CREATE TRIGGER stations_insert AFTER INSERT ON stations "
              "BEGIN SELECT side_effect(); END;");
  return path;
}

TEST(ForeignDatabase, TrustedConnectionRunsTheViewFunctionButForeignOneDoesNot) {
  TempFolder folder;
  const fs::path path = make_hostile_database(folder.path() / "picked.sqlite3");

  int trusted_calls = 0;
  Connection trusted = open_or_die(path);
  register_side_effect(trusted, &trusted_calls);
  exec_or_die(trusted, "SELECT * FROM stations_view");
  // The view calls the function once for each row, and the table has one row.
  EXPECT_EQ(trusted_calls, 1);

  auto foreign = open_foreign_read_only(path);
  ASSERT_TRUE(foreign) << foreign.error().message;
  int foreign_calls = 0;
  // The function is registered here too, so the failure below is a refusal to call it; without
  // this line the error would only say that there is no such function.
  register_side_effect(*foreign, &foreign_calls);
  const auto through_view = foreign->exec("SELECT * FROM stations_view");
  ASSERT_FALSE(through_view);
  EXPECT_EQ(through_view.error().message, "unsafe use of side_effect()");
  EXPECT_EQ(foreign_calls, 0);

  // Its plain tables still read.
  auto row = foreign->prepare("SELECT n FROM stations");
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->step().value());
  EXPECT_EQ(row->read<std::string>(0).value(), "01AA001");
}

TEST(ForeignDatabase, RefusesWritesAndTheTriggerBehindThem) {
  TempFolder folder;
  const fs::path path = make_hostile_database(folder.path() / "picked.sqlite3");
  auto foreign = open_foreign_read_only(path);
  ASSERT_TRUE(foreign);
  int calls = 0;
  register_side_effect(*foreign, &calls);

  const struct {
    const char* sql;
    const char* message;
  } writes[] = {
      // The trigger is refused before the write is even tried.
      {"INSERT INTO stations VALUES ('02BB002')", "unsafe use of side_effect()"},
      {"DELETE FROM stations", "attempt to write a readonly database"},
      {"CREATE TABLE extra (n INTEGER)", "attempt to write a readonly database"},
      {"DROP VIEW stations_view", "attempt to write a readonly database"},
      {"PRAGMA writable_schema = ON; DELETE FROM sqlite_master",
       "table sqlite_master may not be modified"},
  };
  for (const auto& write : writes) {
    const auto done = foreign->exec(write.sql);
    ASSERT_FALSE(done) << write.sql;
    EXPECT_EQ(done.error().message, write.message) << write.sql;
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(count_rows(*foreign, "stations"), 1);
}

TEST(ForeignDatabase, SetsDefensiveAndUntrustedSchema) {
  TempFolder folder;
  const fs::path path = make_hostile_database(folder.path() / "picked.sqlite3");
  auto foreign = open_foreign_read_only(path);
  ASSERT_TRUE(foreign);
  int defensive = -1;
  int trusted = -1;
  // A value of -1 asks for the setting without changing it. The variables also start at -1, so a
  // call that wrote nothing would not pass for an answer.
  sqlite3_db_config(foreign->native_handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(foreign->native_handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  EXPECT_EQ(defensive, 1);
  EXPECT_EQ(trusted, 0);
  // SQLite answers 1 for a read-only database, 0 for a writable one and -1 for a name it does not
  // know.
  EXPECT_EQ(sqlite3_db_readonly(foreign->native_handle(), "main"), 1);
}

TEST(ForeignDatabase, MissingFileIsNotCreated) {
  TempFolder folder;
  const fs::path path = folder.path() / "Hydat.sqlite3";
  const auto foreign = open_foreign_read_only(path);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "unable to open database file");
  EXPECT_FALSE(fs::exists(path));
}

// A relative name that looks like a URI still names the file: read as a URI it would open an
// empty in-memory database instead.
TEST(ForeignDatabase, NameThatLooksLikeAUriIsAFile) {
  TempFolder folder;
  const char* name = "file:picked.sqlite3?mode=memory";
  // The full path starts with a slash and so cannot be taken for a URI; the file is certain to
  // exist under this odd name.
  make_hostile_database(folder.path() / name);

  // The name must be passed relative, which needs the folder as the working directory. The old one
  // is restored before any assertion can leave the test, since it is shared by the whole process.
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  auto foreign = open_foreign_read_only(name);
  fs::current_path(previous);

  ASSERT_TRUE(foreign) << foreign.error().message;
  // An empty in-memory database would have no such table, and the count would be -1.
  EXPECT_EQ(count_rows(*foreign, "stations"), 1);
}

// A database in WAL mode, as its writer left it: the -wal and -shm files removed at the close.
fs::path make_wal_database(const fs::path& path) {
  // When the last connection to a WAL database closes, SQLite copies the log into the main file
  // and removes both companions. That happens here as this function returns.
  Connection maker = open_or_die(path);
  exec_or_die(maker,
              "PRAGMA journal_mode=WAL;"
              "CREATE TABLE stations (n TEXT);"
              "INSERT INTO stations VALUES ('01AA001');");
  return path;
}

bool wal_companions_exist(const fs::path& path) {
  return fs::exists(path.string() + "-wal") || fs::exists(path.string() + "-shm") ||
         fs::exists(path.string() + "-journal");
}

// Read-only mode alone leaves -wal and -shm beside a WAL database, and cannot open one in a
// read-only folder at all.
TEST(ForeignDatabase, ImmutableOpenReadsAWalDatabaseInAReadOnlyFolderAndLeavesNothing) {
  TempFolder folder;
  const fs::path inner = folder.path() / "picked";
  fs::create_directory(inner);
  const fs::path path = make_wal_database(inner / "basin.gpkg");
  // If a companion were already there, the later checks could not tell who had left it.
  ASSERT_FALSE(wal_companions_exist(path));
  // Root writes in any folder: then only the part about the companions is shown.
  const bool root = geteuid() == 0;
  if (root) std::cout << "[ note     ] as root the folder is not made read-only\n";
  // Reading and entering the folder stay allowed, so the database can be opened, but no file can
  // be created next to it.
  if (!root) fs::permissions(inner, fs::perms::owner_read | fs::perms::owner_exec);
  {
    auto foreign = open_foreign_immutable(path);
    ASSERT_TRUE(foreign) << foreign.error().message;
    EXPECT_EQ(count_rows(*foreign, "stations"), 1);
    // Checked once while the connection is open and has read, and again after it closes, because
    // companions could appear at either moment.
    EXPECT_FALSE(wal_companions_exist(path));
    EXPECT_EQ(sqlite3_db_readonly(foreign->native_handle(), "main"), 1);
    EXPECT_FALSE(foreign->exec("DELETE FROM stations"));
  }
  EXPECT_FALSE(wal_companions_exist(path));
  // The folder needs its write permission back, or the temporary folder could not delete what is
  // in it.
  fs::permissions(inner, fs::perms::owner_all);
}

TEST(ForeignDatabase, ImmutableOpenTakesEveryByteOfThePathAsTheFileName) {
  TempFolder folder;
  // Each name holds a character with a meaning in URIs: %41 would decode to "A", "?" would start
  // the parameters and "#" a fragment. If one were taken that way, another file would be looked
  // for and the open would fail.
  const char* names[] = {"a %41 b.sqlite3", "what?mode=memory.sqlite3", "no#fragment.sqlite3",
                         "caf\xc3\xa9 %.sqlite3"};
  for (const char* name : names) {
    make_hostile_database(folder.path() / name);
    auto foreign = open_foreign_immutable(folder.path() / name);
    ASSERT_TRUE(foreign) << name << ": " << foreign.error().message;
    EXPECT_EQ(count_rows(*foreign, "stations"), 1) << name;
  }
  // Here a cut at the question mark would look for "gone"; either way the open has to fail and
  // create nothing.
  const auto missing = open_foreign_immutable(folder.path() / "gone?.sqlite3");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(folder.path() / "gone?.sqlite3"));
}

// Views that never finish: one whose single row is never ready, one whose rows never end.
fs::path make_endless_database(const fs::path& path) {
  Connection maker = open_or_die(path);
  // Creating a view does not run its query, so this returns at once. Counting has to consume the
  // whole recursion before its first row is ready, while the plain SELECT hands out a row at each
  // step.
  exec_or_die(maker,
              "CREATE TABLE stations (n TEXT);"
              "INSERT INTO stations VALUES ('01AA001');"
              "CREATE VIEW endless_count AS WITH RECURSIVE n(x) AS "
              "(SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n;"
              "CREATE VIEW endless_rows AS WITH RECURSIVE n(x) AS "
              "(SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n;");
  return path;
}

// Steps until the statement ends or fails; the rows of an endless one never end by themselves.
Status step_to_end(Statement& statement) {
  while (true) {
    // A failed step leaves the function here with its error, which is the only way out for a query
    // without an end.
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) return Ok{};
  }
}

TEST(ForeignDatabase, EndlessQueryStopsAtTheLimitAndTheConnectionGoesOn) {
  TempFolder folder;
  const fs::path path = make_endless_database(folder.path() / "picked.sqlite3");
  // The shorter limit is set before the connection is opened and stays in place until the test
  // ends; the expected message names its 200 ms.
  const test_support::ShortForeignLimit limit;
  const std::string too_long = "the query took too long and was stopped after 200 ms";

  // The first two cases hang inside a single step. The third returns from every step quickly, so
  // it stops only if time is counted across steps. The last joins a plain table with the endless
  // view.
  const struct {
    const char* sql;
    bool by_exec;
  } cases[] = {
      {"SELECT * FROM endless_count", false},
      {"SELECT * FROM endless_count", true},
      {"SELECT * FROM endless_rows", false},
      {"SELECT * FROM stations, endless_rows", true},
  };
  auto foreign = open_foreign_read_only(path);
  ASSERT_TRUE(foreign) << foreign.error().message;
  for (const auto& c : cases) {
    Status done = Ok{};
    if (c.by_exec) {
      done = foreign->exec(c.sql);
    } else {
      auto statement = foreign->prepare(c.sql);
      ASSERT_TRUE(statement) << c.sql;
      done = step_to_end(*statement);
    }
    ASSERT_FALSE(done) << c.sql;
    EXPECT_EQ(done.error().primary_code(), SQLITE_INTERRUPT) << c.sql;
    EXPECT_EQ(done.error().message, too_long) << c.sql;
    // The interrupted connection still answers, and the next query gets time of its own: a single
    // limit over the connection's whole life would be spent after the first case.
    EXPECT_EQ(count_rows(*foreign, "stations"), 1) << c.sql;
  }
}

}  // namespace
}  // namespace veltrane::sqlite
