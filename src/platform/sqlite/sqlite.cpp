/*
 * Implements the SQLite layer: it opens connections, runs SQL, converts cells to C++ values and
 * turns result codes into errors. A statement leaves prepare() with raw pointers to the
 * connection's clock and damage note, so limits and the note belong before the first prepare.
 * Failures of exec, prepare and step go through run_error, which calls the note and words a
 * timeout; failures to bind or read a cell do not. The typed reads end in the read_cell overloads,
 * which report a small fault code, and only a failed read pays for building its message.
 */
#include "platform/sqlite/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/text/hex.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::sqlite {
namespace {

// Builds the error directly, without run_error, so neither the damage note nor the timeout wording
// applies to it.
Unexpected<Error> fail(int code, std::string message) {
  return {Error{code, std::move(message)}};
}

std::string_view storage_class_name(ColumnType type) {
  switch (type) {
    case ColumnType::integer:
      return "INTEGER";
    case ColumnType::real:
      return "REAL";
    case ColumnType::text:
      return "TEXT";
    case ColumnType::blob:
      return "BLOB";
    case ColumnType::null:
      break;
  }
  return "NULL";
}

bool is_pragma_word(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// sqlite3_data_count is 0 when no row is current, before the first step and after the last,
// whereas the column count stays the same. The test therefore covers both a bad index and a
// missing row.
bool in_row(sqlite3_stmt* stmt, int index) {
  return index >= 0 && index < sqlite3_data_count(stmt);
}

// The value of a column in the current row, or null outside the row. Its value calls are
// cheaper than the column calls, which look the cell up again each time.
sqlite3_value* cell_at(sqlite3_stmt* stmt, int index) {
  return in_row(stmt, index) ? sqlite3_column_value(stmt, index) : nullptr;
}

// A text cell's bytes, unchecked.
std::string_view text_of(sqlite3_value* cell) {
  // The text call must come before the size call: it may convert the cell to UTF-8, and the size
  // then counts the converted bytes.
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(cell));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(cell));
  return data ? std::string_view(data, size) : std::string_view();
}

// For messages that sqlite3_exec allocates, which must go back through SQLite's own allocator.
struct SqliteFree {
  void operator()(char* p) const { sqlite3_free(p); }
};

// SQLite's memory statistics take one process-wide lock on every allocation, which serialises
// connections read side by side; nothing here reads the statistics. The setting is taken only
// before the library starts, so a later call (say, after another library started it) changes
// nothing and is harmless.
void turn_off_memory_statistics() {
  // The static initialiser runs once per process, even with several threads opening at the same
  // time. open() calls this before sqlite3_open_v2, because opening starts the library.
  static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)once;
}

// Held as a bare count of milliseconds so that it fits an atomic. open_foreign reads it once per
// connection, so a change reaches only connections opened later.
std::atomic<std::chrono::milliseconds::rep> g_foreign_limit_ms{kForeignStatementLimit.count()};

bool any_statement_running(sqlite3* db) {
  // Walks the connection's prepared statements. Busy means stepped at least once and neither
  // finished nor reset, so a statement left in the middle of its rows counts as running.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s))
    if (sqlite3_stmt_busy(s) != 0) return true;
  return false;
}

}  // namespace

// The running time of a connection's statements, read by its progress handler.
struct RunClock {
  std::chrono::milliseconds limit{};
  std::chrono::steady_clock::time_point deadline{};
  // Tells an interrupt raised by this clock from one raised by another cause, which keeps SQLite's
  // own message.
  bool expired = false;
  bool one_deadline = false;  // set once for the connection, not for each run

  // A new run starts the clock, unless it runs inside another one that is still going.
  void start(sqlite3* db) {
    // With a 30 s limit, a row loop begun at 0 s and an inner statement begun at 20 s both end at
    // 30 s, because the busy outer statement keeps the deadline where it was.
    if (one_deadline || any_statement_running(db)) return;
    deadline = std::chrono::steady_clock::now() + limit;
    expired = false;
  }

  // SQLite calls this with the pointer given to sqlite3_progress_handler. The deadline belongs to
  // the connection, so whichever statement is executing when it passes is the one stopped.
  static int on_progress(void* self) {
    auto* clock = static_cast<RunClock*>(self);
    if (std::chrono::steady_clock::now() < clock->deadline) return 0;
    clock->expired = true;
    return 1;  // interrupts the statement
  }

  Error error(int code, std::string message) const {
    // Both conditions are needed: expired stays set until the next fresh run, so an unrelated
    // error in between must not be reported as a timeout. The mask reduces an extended code to its
    // primary one.
    if ((code & 0xff) == SQLITE_INTERRUPT && expired)
      return Error{code,
                   "the query took too long and was stopped after " + text::duration_text(limit)};
    return Error{code, std::move(message)};
  }
};

namespace {

// SQLite's own message, or the deadline's when the clock stopped the statement. A damaged file
// is noted first, when the connection asked for it.
Error run_error(const RunClock* clock, const std::function<void()>* damaged_note, int code,
                std::string message) {
  // The message arrives as a copy made before this call, so a note that itself uses the connection
  // cannot change the text being reported.
  if (damaged_note != nullptr && is_damaged_file(code)) (*damaged_note)();
  if (clock == nullptr) return Error{code, std::move(message)};
  return clock->error(code, std::move(message));
}

// An absolute file name as the path of a "file:" URI: letters, digits, "/" and "-._~" stay,
// every other byte (space, "%", "?", "#", non-ASCII) becomes "%" and two hexadecimal digits.
std::string uri_path(std::string_view name) {
  constexpr std::string_view kKept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._~";
  std::string escaped;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (kKept.find(name[i]) != std::string_view::npos) {
      escaped += name[i];
    } else {
      // "/tmp/a b?.db" becomes "/tmp/a%20b%3f.db". Each byte is escaped on its own, so a
      // multi-byte character turns into several escapes.
      escaped += '%' + text::hex_lower(name.substr(i, 1));
    }
  }
  return escaped;
}

// VM instructions between two looks at the clock: often enough to stop within a few
// milliseconds, rarely enough to cost nothing measurable.
constexpr int kProgressInterval = 1000;

}  // namespace

// Connection

Result<Connection> Connection::open(const std::filesystem::path& path, OpenOptions options) {
  std::string name = path.native();
  const bool immutable = options.mode == OpenMode::immutable;
  // An absolute name starts with "/", so it cannot be taken for a "file:" URI. Immutable mode
  // takes this branch even with accept_uri set, as it builds its own URI: "data.db" opened in
  // "/srv" ends as "file:/srv/data.db?mode=ro&immutable=1".
  if (!options.accept_uri || immutable) {
    std::error_code ec;
    name = std::filesystem::absolute(path, ec).native();
    if (ec) return fail(SQLITE_CANTOPEN, ec.message());
  }
  // Doing without the mutex relies on each connection staying on one thread. The second flag makes
  // the open call itself return extended codes.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // Both other modes open read-only and without the create flag, so a missing file is an error
  // there rather than a new, empty database.
  flags |= options.mode == OpenMode::read_write_create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                       : SQLITE_OPEN_READONLY;
  if (options.accept_uri || immutable) flags |= SQLITE_OPEN_URI;
  // Only a URI can say immutable; the path goes in escaped, so that no byte of it is read as
  // part of the URI's syntax.
  if (immutable) name = "file:" + uri_path(name) + "?mode=ro&immutable=1";

  turn_off_memory_statistics();
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  // The handle is ours even when the open failed; it carries the message.
  Connection connection(db);
  if (code != SQLITE_OK) {
    // SQLite leaves the handle null when it cannot allocate one; the message then has to come from
    // the code alone.
    if (db == nullptr) return fail(code, sqlite3_errstr(code));
    return unexpected(connection.last_error(code));
  }
  sqlite3_extended_result_codes(db, 1);
  return connection;
}

Connection::Connection(sqlite3* db) : db_(db) {}

// The clock lives on the heap, so the progress handler's pointer survives a move.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      clock_(std::move(other.clock_)),
      damaged_note_(std::move(other.damaged_note_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle is closed before its clock is replaced below, since its progress handler
    // points at that clock. Closing null does nothing, so a moved-from target is fine.
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    clock_ = std::move(other.clock_);
    damaged_note_ = std::move(other.damaged_note_);
  }
  return *this;
}

// The body runs before the members are destroyed, so the handle is closed while the clock its
// progress handler points to still exists.
Connection::~Connection() {
  // close_v2 defers the close until any statement left behind is finalised.
  sqlite3_close_v2(db_);
}

// Must follow the failed call directly, because sqlite3_errmsg describes the connection's most
// recent call.
Error Connection::last_error(int code) const {
  return run_error(clock_.get(), damaged_note_.get(), code, sqlite3_errmsg(db_));
}

// Statements copy the pointer to this function object when they are prepared, so set the note
// before preparing any.
void Connection::on_damaged_file(std::function<void()> note) {
  damaged_note_ = std::make_unique<std::function<void()>>(std::move(note));
}

void Connection::limit_statement_time(std::chrono::milliseconds limit) {
  // An existing clock is reused, so statements that already point to it see the new limit. A
  // statement prepared before the first limit holds no clock: its steps do not start one, and an
  // interrupt gives it SQLite's plain message. Set a limit before preparing.
  if (!clock_) clock_ = std::make_unique<RunClock>();
  clock_->limit = limit;
  sqlite3_progress_handler(db_, kProgressInterval, &RunClock::on_progress, clock_.get());
}

void Connection::limit_total_time(std::chrono::milliseconds limit) {
  // Comes first because it creates the clock and installs the handler. Once one_deadline is set,
  // RunClock::start returns at once, so nothing moves the deadline or clears expired between
  // statements.
  limit_statement_time(limit);
  clock_->one_deadline = true;
  clock_->deadline = std::chrono::steady_clock::now() + limit;
  clock_->expired = false;
}

void Connection::limit_value_bytes(std::uint64_t bytes) {
  // The clamp matters because sqlite3_limit takes an int and ignores a negative one: 3,000,000,000
  // would wrap to a negative number and leave the limit unchanged, but is passed as 2,147,483,647.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                static_cast<int>(std::min<std::uint64_t>(bytes, INT_MAX)));
}

Status Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  // Clamped to what the int parameter holds. Zero or less turns waiting off, so a locked database
  // fails at once.
  const auto ms = std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX);
  const int code = sqlite3_busy_timeout(db_, static_cast<int>(ms));
  if (code != SQLITE_OK) return unexpected(last_error(code));
  return Ok{};
}

Status Connection::exec(std::string_view script) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  const std::string text(script);
  // Started once for the whole script, so all its statements share one time limit.
  if (clock_) clock_->start(db_);
  char* raw_message = nullptr;
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &raw_message);
  const std::unique_ptr<char, SqliteFree> message(raw_message);
  if (code == SQLITE_OK) return Ok{};
  // SQLite may give no message text, for instance when memory runs out; the code's general
  // description stands in for it.
  return unexpected(run_error(clock_.get(), damaged_note_.get(), code,
                              message ? message.get() : sqlite3_errstr(code)));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  // sqlite3_prepare_v2 takes the length as an int, so a longer text is refused before the cast
  // could wrap.
  if (sql.size() > static_cast<std::size_t>(INT_MAX))
    return fail(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG));
  sqlite3_stmt* stmt = nullptr;
  // Reading the schema runs statements too.
  if (clock_) clock_->start(db_);
  const int code =
      sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  // Takes ownership before the checks below, so every return path finalises the statement;
  // finalising null does nothing.
  Statement statement(stmt, clock_.get(), damaged_note_.get());
  if (code != SQLITE_OK) return unexpected(last_error(code));
  // Empty text or a lone comment compiles without an error but yields no statement.
  if (stmt == nullptr) return fail(SQLITE_MISUSE, "the statement text holds no statement");
  return statement;
}

Result<std::optional<std::string>> Connection::pragma(std::string_view name) {
  if (!is_pragma_word(name)) return fail(SQLITE_MISUSE, "invalid pragma name");
  return pragma_answer("PRAGMA " + std::string(name));
}

Result<std::optional<std::string>> Connection::set_pragma(std::string_view name,
                                                          std::string_view value) {
  if (!is_pragma_word(name) || !is_pragma_word(value))
    return fail(SQLITE_MISUSE, "invalid pragma name or value");
  return pragma_answer("PRAGMA " + std::string(name) + " = " + std::string(value));
}

Result<std::optional<std::string>> Connection::pragma_answer(const std::string& sql) {
  VELTRANE_ASSIGN(auto statement, prepare(sql));
  VELTRANE_ASSIGN(const bool row, statement.step());
  // No row gives an empty optional, while a row holding NULL gives an empty string. Only the first
  // row is read, and its text is copied before the statement is finalised on return.
  if (!row) return std::optional<std::string>();
  // Pragmas answer numbers as often as words; any value reads as its text.
  const auto* text = sqlite3_column_text(statement.stmt_, 0);
  return std::optional<std::string>(text ? reinterpret_cast<const char*>(text) : "");
}

Status Connection::db_config(int option, bool on) {
  int now_on = -1;
  const int code = sqlite3_db_config(db_, option, on ? 1 : 0, &now_on);
  if (code != SQLITE_OK) return unexpected(last_error(code));
  // SQLite writes the resulting state into now_on. A call that succeeds but leaves the other state
  // in force is reported as an error, so a caller never assumes a protection that is off.
  if ((now_on != 0) != on) return fail(SQLITE_ERROR, "the connection refused a setting");
  return Ok{};
}

Status Connection::set_defensive(bool on) {
  return db_config(SQLITE_DBCONFIG_DEFENSIVE, on);
}

Status Connection::set_trusted_schema(bool on) {
  return db_config(SQLITE_DBCONFIG_TRUSTED_SCHEMA, on);
}

bool Connection::read_only() const {
  // The call answers 1 for read-only, 0 for writable and -1 for an unknown database name, hence
  // the comparison with 1.
  return sqlite3_db_readonly(db_, "main") == 1;
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

std::int64_t Connection::changes() const {
  // Counts the rows of the most recently completed INSERT, UPDATE or DELETE, without those changed
  // by triggers; a SELECT leaves the number as it was.
  return sqlite3_changes64(db_);
}

bool is_damaged_file(int code) {
  // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xff is 11, SQLITE_CORRUPT. The tests below use the same mask.
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::chrono::milliseconds foreign_statement_limit() {
  return std::chrono::milliseconds(g_foreign_limit_ms.load());
}

void set_foreign_statement_limit(std::chrono::milliseconds limit) {
  g_foreign_limit_ms.store(limit.count());
}

bool is_sql_error(int code) {
  return (code & 0xff) == SQLITE_ERROR;
}

bool is_disk_full(int code) {
  return (code & 0xff) == SQLITE_FULL;
}

bool is_io_failure(int code) {
  return (code & 0xff) == SQLITE_IOERR;
}

bool is_interrupted(int code) {
  return (code & 0xff) == SQLITE_INTERRUPT;
}

bool is_too_big(int code) {
  return (code & 0xff) == SQLITE_TOOBIG;
}

std::string quote_sql_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // The extra quote goes in ahead of the original one, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

namespace {

Result<Connection> open_foreign(const std::filesystem::path& path, OpenMode mode) {
  VELTRANE_ASSIGN(auto connection, Connection::open(path, {.mode = mode, .accept_uri = false}));
  // Both settings are made before the caller receives the connection, so no statement of the
  // caller runs without them. If either fails, the connection is closed and the error returned.
  VELTRANE_TRY(connection.set_defensive(true));
  VELTRANE_TRY(connection.set_trusted_schema(false));
  connection.limit_statement_time(foreign_statement_limit());
  return connection;
}

}  // namespace

Result<Connection> open_foreign_read_only(const std::filesystem::path& path) {
  return open_foreign(path, OpenMode::read_only);
}

Result<Connection> open_foreign_immutable(const std::filesystem::path& path) {
  return open_foreign(path, OpenMode::immutable);
}

// Statement

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      clock_(std::exchange(other.clock_, nullptr)),
      damaged_note_(std::exchange(other.damaged_note_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    clock_ = std::exchange(other.clock_, nullptr);
    damaged_note_ = std::exchange(other.damaged_note_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Status Statement::check_bind(int code) const {
  if (code == SQLITE_OK) return Ok{};
  // The statement keeps no pointer to its connection and asks SQLite for it. Binding to a
  // statement in the middle of its rows is refused as misuse, so reset() comes first.
  return fail(code, sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

Status Statement::bind_text(int index, std::string_view value) {
  return check_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

Status Statement::bind_blob(int index, std::span<const std::byte> value) {
  // A null pointer would bind NULL rather than an empty blob.
  static constexpr std::byte kEmpty{};
  const void* data = value.empty() ? &kEmpty : value.data();
  return check_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}

Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Status Statement::bind_optional_int64(int index, std::optional<std::int64_t> value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}

Status Statement::bind_optional_double(int index, std::optional<double> value) {
  return value ? bind_double(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  // A statement already between rows skips the start, which spares a walk over all statements for
  // every row. One that is new, finished or reset may begin a new run.
  if (clock_ != nullptr && sqlite3_stmt_busy(stmt_) == 0) clock_->start(sqlite3_db_handle(stmt_));
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return unexpected(
      run_error(clock_, damaged_note_, code, sqlite3_errmsg(sqlite3_db_handle(stmt_))));
}

Status Statement::run() {
  for (;;) {
    VELTRANE_ASSIGN(const bool row, step());
    if (!row) return Ok{};
  }
}

void Statement::reset() {
  // Resetting also ends the busy state. A statement abandoned between rows keeps
  // any_statement_running true, and later statements would then share its old deadline.
  sqlite3_reset(stmt_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int index) const {
  // The name is null for a bad index, and SQLite's pointer is short-lived, so the caller gets a
  // copy.
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

ColumnType Statement::column_type(int index) const {
  if (!in_row(stmt_, index)) return ColumnType::null;
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_TEXT:
      return ColumnType::text;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::null;
  }
}

// Each read below looks its cell up once: the value calls are cheaper than the column calls,
// which look the cell up again each time. Outside the row there is no cell, and a strict read
// reports the index.

Statement::Fault Statement::read_cell(int index, Rule rule,
                                      std::optional<std::string_view>& value) const {
  sqlite3_value* cell = cell_at(stmt_, index);
  const int type = cell != nullptr ? sqlite3_value_type(cell) : SQLITE_NULL;
  // A stored NULL is no fault here; read() turns it into one when the type is not optional. An
  // index outside the row also has type SQLITE_NULL but no cell, so it goes on to the check below,
  // where a strict read gets Fault::type.
  if (type == SQLITE_NULL && cell != nullptr) return Fault::none;
  const bool strict = rule == Rule::strict;
  if (type != SQLITE_TEXT) return strict ? Fault::type : Fault::none;
  const std::string_view text = text_of(cell);
  if (!text::is_valid_utf8(text)) return strict ? Fault::utf8 : Fault::none;
  value = text;
  return Fault::none;
}

Statement::Fault Statement::read_cell(int index, Rule rule, std::optional<double>& value) const {
  sqlite3_value* cell = cell_at(stmt_, index);
  const int type = cell != nullptr ? sqlite3_value_type(cell) : SQLITE_NULL;
  if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
    // Integers beyond 2^53 are rounded on the way: 9007199254740993 reads as 9007199254740992.
    value = sqlite3_value_double(cell);
    return Fault::none;
  }
  if (rule == Rule::lenient) {
    if (type != SQLITE_TEXT) return Fault::none;
    const std::string_view text = text_of(cell);
    if (text::is_valid_utf8(text))
      value = text::parse_float_text(text::trim_unicode_whitespace(text));
    return Fault::none;
  }
  return type == SQLITE_NULL && cell != nullptr ? Fault::none : Fault::type;
}

Statement::Fault Statement::read_cell(int index, Rule rule, std::optional<std::int64_t>& value,
                                      std::int64_t low, std::int64_t high) const {
  sqlite3_value* cell = cell_at(stmt_, index);
  const int type = cell != nullptr ? sqlite3_value_type(cell) : SQLITE_NULL;
  const bool strict = rule == Rule::strict;
  if (type == SQLITE_INTEGER) {
    const std::int64_t number = sqlite3_value_int64(cell);
    // For an 8-bit signed type the bounds are -128 and 127, so a stored 200 is a range fault when
    // strict and an empty value when lenient. It is never cut down to fit.
    if (number < low || number > high) return strict ? Fault::range : Fault::none;
    value = number;
    return Fault::none;
  }
  // REAL is not converted, so even 2.0 is a type fault in a strict read.
  return strict && (type != SQLITE_NULL || cell == nullptr) ? Fault::type : Fault::none;
}

Statement::Fault Statement::read_cell(int index, Rule rule,
                                      std::optional<std::span<const std::byte>>& value) const {
  sqlite3_value* cell = cell_at(stmt_, index);
  const int type = cell != nullptr ? sqlite3_value_type(cell) : SQLITE_NULL;
  if (type == SQLITE_BLOB) {
    const auto* data = static_cast<const std::byte*>(sqlite3_value_blob(cell));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(cell));
    // SQLite returns a null pointer for a zero-length blob. The value is still set, to an empty
    // span, which keeps an empty blob distinct from NULL.
    value = data ? std::span<const std::byte>(data, size) : std::span<const std::byte>();
    return Fault::none;
  }
  const bool strict = rule == Rule::strict;
  return strict && (type != SQLITE_NULL || cell == nullptr) ? Fault::type : Fault::none;
}

Error Statement::read_error(int index, Fault fault, std::string_view expected) const {
  // Checked first because the read_cell overloads report a missing cell as Fault::type; without
  // this, a wrong index would read as "found NULL".
  if (!in_row(stmt_, index))
    return Error{SQLITE_RANGE, "column index " + std::to_string(index) + " is out of range"};
  const std::string named = "column " + std::to_string(index) + " (" + column_name(index) + "): ";
  switch (fault) {
    case Fault::utf8:
      return Error{SQLITE_MISMATCH, named + "text is not valid UTF-8"};
    case Fault::range:
      return Error{SQLITE_MISMATCH, named + "integer " +
                                        std::to_string(sqlite3_column_int64(stmt_, index)) +
                                        " is out of range"};
    case Fault::none:
    case Fault::type:
      break;
  }
  // Gives, for example, "column 2 (depth): expected REAL, found TEXT". A NULL read into a type
  // that is not optional also ends here, as "found NULL".
  return Error{SQLITE_MISMATCH, named + "expected " + std::string(expected) + ", found " +
                                    std::string(storage_class_name(column_type(index)))};
}

// Transaction

Result<Transaction> Transaction::begin(Connection& connection, TransactionKind kind) {
  // The object is made only after BEGIN succeeds, so a failed begin leaves nothing to roll back.
  // IMMEDIATE takes the write lock here and can fail on a busy database; DEFERRED waits until the
  // first access. The connection is kept by address and must stay in place until the transaction
  // ends.
  VELTRANE_TRY(
      connection.exec(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // SQLite may already have rolled back on its own (a full disk, for one).
  if (connection_ != nullptr && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

Status Transaction::commit() {
  if (connection_ == nullptr) return fail(SQLITE_MISUSE, "the transaction has already ended");
  VELTRANE_TRY(connection_->exec("COMMIT"));
  // Cleared only after COMMIT succeeds. After a failed one, such as on a busy database, the caller
  // can try again, or the destructor rolls back.
  connection_ = nullptr;
  return Ok{};
}

}  // namespace veltrane::sqlite
