#pragma once

// A thin RAII layer over the SQLite C API: connections, prepared statements with numbered
// parameters, strict column reads and transactions. Every connection belongs to one thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace veltrane::sqlite {

struct Error {
  int code = 0;  // the extended result code
  std::string message;

  // The primary result code, such as SQLITE_BUSY for SQLITE_BUSY_SNAPSHOT.
  int primary_code() const { return code & 0xff; }
};

// Whether an extended result code says the file's content is damaged or is no database at all
// (SQLITE_CORRUPT, SQLITE_NOTADB), as opposed to a file that cannot be used just now.
bool is_damaged_file(int code);

// Whether an extended result code says the statement was stopped (SQLITE_INTERRUPT), as a
// statement past its time limit is.
bool is_interrupted(int code);

// The name as an SQL identifier: every double quote doubled, the whole inside double quotes.
std::string quote_sql_identifier(std::string_view name);

template <class T>
using Result = Expected<T, Error>;
using Status = Expected<void, Error>;

enum class OpenMode { read_write_create, read_only };

struct OpenOptions {
  OpenMode mode = OpenMode::read_write_create;
  // When false the path is always a file name: it is made absolute first, because SQLite built
  // with SQLITE_USE_URI reads names starting with "file:" as URIs even without the open flag.
  // ":memory:" therefore needs true.
  bool accept_uri = false;
};

// The storage class of a column value in the current row.
enum class ColumnType { integer, real, text, blob, null };

// One value of the current row as it is stored, read with one look-up: a number as a double
// (INTEGER and REAL alike), a text as its bytes, unchecked. The text holds until the next step,
// reset or type conversion.
struct Cell {
  ColumnType type = ColumnType::null;
  double number = 0.0;
  std::string_view text;
};

class Statement;
struct RunClock;

class Connection {
 public:
  // Opens with extended result codes and without the per-connection mutex.
  static Result<Connection> open(const std::filesystem::path& path, OpenOptions options = {});

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // How long a statement retries against a lock held by another connection before it fails
  // with "database is locked".
  Status set_busy_timeout(std::chrono::milliseconds timeout);

  // Stops a statement that runs longer than `limit` with SQLITE_INTERRUPT and a message that
  // says the query took too long. The clock starts when a statement begins while no other one
  // of the connection is running, so rows read in a loop count against one run.
  void limit_statement_time(std::chrono::milliseconds limit);

  // Runs a script of statements in order; the first failure stops it.
  Status exec(std::string_view script);
  Result<Statement> prepare(std::string_view sql);

  // "PRAGMA name" and "PRAGMA name = value": the first column of the first answer row as text,
  // or nothing when the pragma answers no row. Name and value are plain words or numbers.
  Result<std::optional<std::string>> pragma(std::string_view name);
  Result<std::optional<std::string>> set_pragma(std::string_view name, std::string_view value);

  // Switches SQLITE_DBCONFIG_DEFENSIVE and SQLITE_DBCONFIG_TRUSTED_SCHEMA.
  Status set_defensive(bool on);
  Status set_trusted_schema(bool on);

  // True while an explicit transaction is open (the autocommit flag is off).
  bool in_transaction() const;
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;

  // The raw handle, for the few calls this layer does not wrap. Ownership stays here.
  sqlite3* native_handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  Error last_error(int code) const;
  Status db_config(int option, bool on);
  Result<std::optional<std::string>> pragma_answer(const std::string& sql);

  sqlite3* db_ = nullptr;
  std::unique_ptr<RunClock> clock_;  // none until a limit is set
};

// How long one statement on a database that is not ours may run by default: long enough for
// the quick check of a full HYDAT archive on a slow disk, short enough that a user waits for it.
inline constexpr std::chrono::milliseconds kForeignStatementLimit = std::chrono::seconds(30);

// The limit open_foreign_read_only sets, for the whole process; tests make it small.
std::chrono::milliseconds foreign_statement_limit();
void set_foreign_statement_limit(std::chrono::milliseconds limit);

// Opens a database that is not ours (an installed or user-picked file) so that nothing inside
// it can act: read-only, the path never read as a URI, defensive mode on and the schema not
// trusted, so its views and triggers cannot call functions with side effects. Its statements
// run under foreign_statement_limit(), so an endless view cannot hold the caller.
Result<Connection> open_foreign_read_only(const std::filesystem::path& path);

// A prepared statement; it must not outlive its connection. Parameters are numbered from 1
// ("?1"), columns from 0.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Values are copied into the statement.
  Status bind_text(int index, std::string_view value);
  Status bind_int64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind_null(int index);
  Status bind_blob(int index, std::span<const std::byte> value);
  // NULL when absent.
  Status bind_optional_text(int index, const std::optional<std::string>& value);
  Status bind_optional_int64(int index, std::optional<std::int64_t> value);
  Status bind_optional_double(int index, std::optional<double> value);

  // True when a row is ready, false when the statement has finished.
  Result<bool> step();
  // Steps to the end, skipping any rows.
  Status run();
  // Makes the statement ready to run again; the bindings stay. The result of the last step was
  // already reported by step(), so there is nothing to report here.
  void reset();
  void clear_bindings();

  int column_count() const;
  std::string column_name(int index) const;
  ColumnType column_type(int index) const;

  // Strict reads: a value of another storage class is an error, and so is NULL for the
  // non-optional forms. Texts must be valid UTF-8; doubles accept INTEGER values; booleans are
  // INTEGER values, 0 false and any other true.
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::string>> column_optional_text(int index) const;
  // The same reads without a copy: the view holds until the next step, reset or type conversion.
  Result<std::string_view> column_text_view(int index) const;
  Result<std::optional<std::string_view>> column_optional_text_view(int index) const;
  Result<std::int64_t> column_int64(int index) const;
  Result<std::optional<std::int64_t>> column_optional_int64(int index) const;
  // As column_optional_int64, and a value outside [low, high] is a type mismatch too.
  Result<std::optional<std::int64_t>> column_optional_int64_within(int index, std::int64_t low,
                                                                   std::int64_t high) const;
  Result<double> column_double(int index) const;
  Result<std::optional<double>> column_optional_double(int index) const;
  Result<bool> column_bool(int index) const;
  Result<std::optional<bool>> column_optional_bool(int index) const;
  Result<std::vector<std::byte>> column_blob(int index) const;
  // A lenient read for tables of many cells: any value, its storage class told. An index outside
  // the row reads as NULL.
  Cell column_cell(int index) const;

 private:
  friend class Connection;
  friend class RowReader;
  Statement(sqlite3_stmt* stmt, RunClock* clock) : stmt_(stmt), clock_(clock) {}
  Status check_bind(int code) const;
  Error type_error(int index, std::string_view expected) const;
  Error utf8_error(int index) const;

  sqlite3_stmt* stmt_ = nullptr;
  RunClock* clock_ = nullptr;  // the connection's, when it limits statement time
};

// Reads the columns of a statement's current row one after the other, from column 0, under the
// rules of the strict column reads and with their errors. The first failed read is kept and
// status() reports it; it and the reads after it give empty values (an empty text, false, zero,
// none). For wide rows read in bulk, where a Result per cell would cost more than the read.
// Texts are views, valid as column_text_view's.
class RowReader {
 public:
  explicit RowReader(const Statement& statement);

  std::string_view text();
  std::optional<std::string_view> optional_text();
  bool boolean();
  double real();
  std::optional<double> optional_real();

  // The failure of the first read that failed, if one did.
  Status status() const;

 private:
  // The cell of the column at `index`; null outside the row, and once a read has failed.
  sqlite3_value* cell(int index) const;
  // Keeps the first failure, made here so that the reads carry no error of their own.
  void fail(int index, std::string_view expected, bool not_utf8 = false);

  const Statement* statement_;
  int count_ = 0;
  int index_ = 0;
  std::optional<Error> error_;
};

enum class TransactionKind { deferred, immediate };

// An explicit transaction. It ends with commit(); otherwise the destructor rolls back whatever
// is still open and ignores a failed rollback, so the first error is the one reported.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection,
                                   TransactionKind kind = TransactionKind::deferred);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}

  Connection* connection_;
};

}  // namespace veltrane::sqlite
