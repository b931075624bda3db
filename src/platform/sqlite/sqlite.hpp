#pragma once

// A thin RAII layer over the SQLite C API: connections, prepared statements with numbered
// parameters, one reader of the cells of a row under a rule chosen per read, and transactions.
// Every connection belongs to one thread.

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// SQLITE_ERROR: a statement that does not fit the database's schema (no such column, a view
// where a table is needed), as opposed to a failure of the file or its locks.
bool is_sql_error(int code);

// SQLITE_FULL: the disk (or the file's quota) is full. SQLITE_IOERR: the system refused a read or
// write, which on a full disk is what writing the shared-memory file of a WAL database gives.
bool is_disk_full(int code);
bool is_io_failure(int code);

// Whether an extended result code says the statement was stopped (SQLITE_INTERRUPT), as a
// statement past its time limit is.
bool is_interrupted(int code);
// SQLITE_TOOBIG: a value longer than the connection's limit.
bool is_too_big(int code);

// The name as an SQL identifier: every double quote doubled, the whole inside double quotes.
std::string quote_sql_identifier(std::string_view name);

template <class T>
using Result = Expected<T, Error>;
using Status = Expected<void, Error>;

// immutable: read-only, and the file is taken not to change while it is open, so SQLite takes no
// lock and creates nothing beside it (no -journal, -wal or -shm, even for a WAL database).
enum class OpenMode { read_write_create, read_only, immutable };

struct OpenOptions {
  OpenMode mode = OpenMode::read_write_create;
  // When false the path is always a file name: it is made absolute first, because SQLite built
  // with SQLITE_USE_URI reads names starting with "file:" as URIs even without the open flag.
  // ":memory:" therefore needs true.
  bool accept_uri = false;
};

// The storage class of a column value in the current row.
enum class ColumnType { integer, real, text, blob, null };

// How a read takes a value of the current row.
enum class Rule {
  // Only the type's own storage class: another class is an error, and so is NULL for a type that
  // is not optional. Texts must be valid UTF-8; a double also takes an INTEGER value; a boolean is
  // an INTEGER value, 0 false and any other true; an integer must lie within its type's range.
  strict,
  // Any value and never an error, for tables whose cells hold what their author liked (HYDAT):
  // what does not read as the type is none, and a double also takes a text that reads as a
  // decimal number once its white space is trimmed. Only optional types are read so.
  lenient,
};

namespace detail {
template <class T>
struct Optional {
  using value = T;
  static constexpr bool is = false;
};
template <class T>
struct Optional<std::optional<T>> {
  using value = T;
  static constexpr bool is = true;
};
enum class ReadFault : unsigned char { none, type, utf8, range };
// The storage class a strict read of T takes, as its errors name it.
template <class T>
constexpr std::string_view storage_class() {
  if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>) {
    return "TEXT";
  } else if constexpr (std::is_same_v<T, double>) {
    return "REAL";
  } else if constexpr (std::is_same_v<T, std::vector<std::byte>>) {
    return "BLOB";
  } else {
    return "INTEGER";
  }
}
}  // namespace detail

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
  // One deadline, `limit` from now, for every statement the connection runs from now on, in
  // place of a limit per statement: a reader that runs many statements ends within it too.
  void limit_total_time(std::chrono::milliseconds limit);

  // Refuses any text or blob longer than `bytes` with SQLITE_TOOBIG, before its content is read.
  void limit_value_bytes(std::uint64_t bytes);

  // Called each time a statement of this connection finds the file damaged or no database at
  // all (is_damaged_file), before its error is returned: for an owner that keeps note of it.
  void on_damaged_file(std::function<void()> note);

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

  // True when the main database was opened read-only, or SQLite fell back to that because the
  // file cannot be written.
  bool read_only() const;

  // True while an explicit transaction is open (the autocommit flag is off).
  bool in_transaction() const;
  std::int64_t changes() const;

  // The raw handle, for the few calls this layer does not wrap. Ownership stays here.
  sqlite3* native_handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  Error last_error(int code) const;
  Status db_config(int option, bool on);
  Result<std::optional<std::string>> pragma_answer(const std::string& sql);

  sqlite3* db_ = nullptr;
  std::unique_ptr<RunClock> clock_;  // none until a limit is set
  // On the heap, so that the statements' pointer survives a move; none until one is set.
  std::unique_ptr<std::function<void()>> damaged_note_;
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
// The same for a file that nothing changes while it is read (a file the user picked, a HYDAT file
// under validation): opened immutable, it loads from a read-only folder and leaves nothing there.
Result<Connection> open_foreign_immutable(const std::filesystem::path& path);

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

  int column_count() const;
  std::string column_name(int index) const;
  ColumnType column_type(int index) const;

  // The value at `index` of the current row as T under `rule`: a std::string_view (valid until
  // the next step, reset or type conversion), a std::string, an integer type, a double, a bool or
  // a std::vector<std::byte>, or a std::optional of one, which NULL leaves empty. An index outside
  // the row fails a strict read and gives a lenient one none. A lenient read cannot fail, so it
  // gives its value as it is.
  template <class T, Rule rule = Rule::strict>
  std::conditional_t<rule == Rule::strict, Result<T>, T> read(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, RunClock* clock, const std::function<void()>* damaged_note)
      : stmt_(stmt), clock_(clock), damaged_note_(damaged_note) {}
  Status check_bind(int code) const;

  // The cell at `index` by its storage class, without a Result on the way: a read of every cell
  // of a long list pays for little else. NULL, and anything a lenient read does not take, leave
  // `value` empty.
  using Fault = detail::ReadFault;
  Fault read_cell(int index, Rule rule, std::optional<std::string_view>& value) const;
  Fault read_cell(int index, Rule rule, std::optional<double>& value) const;
  Fault read_cell(int index, Rule rule, std::optional<std::int64_t>& value, std::int64_t low,
                  std::int64_t high) const;
  Fault read_cell(int index, Rule rule, std::optional<std::span<const std::byte>>& value) const;
  // The error of a failed read; `expected` names the storage class it wanted.
  Error read_error(int index, Fault fault, std::string_view expected) const;
  template <class T>
  Fault fetch(int index, Rule rule, std::optional<T>& value) const;

  sqlite3_stmt* stmt_ = nullptr;
  RunClock* clock_ = nullptr;  // the connection's, when it limits statement time
  const std::function<void()>* damaged_note_ = nullptr;  // the connection's, when it has one
};

template <class T>
Statement::Fault Statement::fetch(int index, Rule rule, std::optional<T>& value) const {
  if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>) {
    std::optional<std::string_view> text;
    const Fault fault = read_cell(index, rule, text);
    if (text) value.emplace(*text);
    return fault;
  } else if constexpr (std::is_same_v<T, double>) {
    return read_cell(index, rule, value);
  } else if constexpr (std::is_same_v<T, std::vector<std::byte>>) {
    std::optional<std::span<const std::byte>> bytes;
    const Fault fault = read_cell(index, rule, bytes);
    if (bytes) value.emplace(bytes->begin(), bytes->end());
    return fault;
  } else if constexpr (std::is_same_v<T, bool>) {
    std::optional<std::int64_t> number;
    const Fault fault = read_cell(index, rule, number, INT64_MIN, INT64_MAX);
    if (number) value = *number != 0;
    return fault;
  } else {
    static_assert(std::is_integral_v<T>, "no read for this type");
    using Limits = std::numeric_limits<T>;
    constexpr std::int64_t kHigh = Limits::max() > static_cast<std::uint64_t>(INT64_MAX)
                                       ? INT64_MAX
                                       : static_cast<std::int64_t>(Limits::max());
    std::optional<std::int64_t> number;
    const Fault fault =
        read_cell(index, rule, number, static_cast<std::int64_t>(Limits::min()), kHigh);
    if (number) value = static_cast<T>(*number);
    return fault;
  }
}

template <class T, Rule rule>
std::conditional_t<rule == Rule::strict, Result<T>, T> Statement::read(int index) const {
  using Value = typename detail::Optional<T>::value;
  std::optional<Value> value;
  const Fault fault = fetch(index, rule, value);
  if constexpr (rule == Rule::lenient) {
    static_assert(detail::Optional<T>::is, "a lenient read may find nothing: read an optional");
    (void)fault;  // none: a lenient read takes what it can
    return value;
  } else {
    constexpr std::string_view kExpected = detail::storage_class<Value>();
    if (fault != Fault::none) return unexpected(read_error(index, fault, kExpected));
    if constexpr (detail::Optional<T>::is) {
      return value;
    } else {
      if (!value) return unexpected(read_error(index, Fault::type, kExpected));
      return std::move(*value);
    }
  }
}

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
