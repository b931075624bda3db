#include "storage/cache_recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::storage {
namespace {

namespace fs = std::filesystem;

// SQLite's journal files live beside the database under these suffixes. An old write-ahead log
// left beside a new database would be replayed into it, so they always move with the file.
constexpr std::array<std::string_view, 2> kJournalSuffixes = {"-wal", "-shm"};

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path named = path;
  named += std::string(suffix);
  return named;
}

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A rename or removal is durable only once the folder that holds the names is written out.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Each table of the schema script by name, with its columns as "name type notnull pk".
using TableShapes = std::map<std::string, std::vector<std::string>>;

constexpr std::string_view kColumnsSql =
    "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid";
constexpr std::string_view kKindSql = "SELECT type FROM sqlite_schema WHERE name = ?1";
constexpr std::string_view kTablesSql =
    "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name";

Result<std::vector<std::string>> table_columns(sqlite::Connection& connection,
                                               const std::string& table) {
  VELTRANE_ASSIGN(auto statement, connection.prepare(kColumnsSql));
  VELTRANE_TRY(statement.bind_text(1, table));
  std::vector<std::string> columns;
  while (true) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) return columns;
    VELTRANE_ASSIGN(auto name, statement.read<std::string>(0));
    VELTRANE_ASSIGN(auto type, statement.read<std::string>(1));
    VELTRANE_ASSIGN(const auto not_null, statement.read<std::int64_t>(2));
    VELTRANE_ASSIGN(const auto key, statement.read<std::int64_t>(3));
    columns.push_back(name + " " + type + " " + std::to_string(not_null) + " " +
                      std::to_string(key));
  }
}

// The shape a cache must have: the schema script's own tables, as a new database gets them.
Result<TableShapes> expected_shapes() {
  VELTRANE_ASSIGN(auto connection, sqlite::Connection::open(":memory:", {.accept_uri = true}));
  VELTRANE_TRY(connection.exec(cache_schema_script()));
  VELTRANE_ASSIGN(auto tables, connection.prepare(kTablesSql));
  TableShapes shapes;
  while (true) {
    VELTRANE_ASSIGN(const bool row, tables.step());
    if (!row) return shapes;
    VELTRANE_ASSIGN(auto name, tables.read<std::string>(0));
    VELTRANE_ASSIGN(shapes[name], table_columns(connection, name));
  }
}

Result<std::optional<std::string>> kind_of(sqlite::Connection& connection,
                                           const std::string& name) {
  VELTRANE_ASSIGN(auto statement, connection.prepare(kKindSql));
  VELTRANE_TRY(statement.bind_text(1, name));
  VELTRANE_ASSIGN(const bool row, statement.step());
  if (!row) return std::optional<std::string>();
  VELTRANE_ASSIGN(auto kind, statement.read<std::string>(0));
  return std::optional<std::string>(std::move(kind));
}

// The first table of the cache whose shape is not the script's, in words.
Result<std::optional<std::string>> shape_fault(sqlite::Connection& connection) {
  static const Result<TableShapes> kExpected = expected_shapes();
  if (!kExpected) return unexpected(kExpected.error());
  for (const auto& [table, columns] : *kExpected) {
    VELTRANE_ASSIGN(const auto kind, kind_of(connection, table));
    if (kind != "table") {
      return std::optional<std::string>("its " + table + " is " +
                                        (kind ? "a " + *kind : std::string("missing")) +
                                        ", not a table");
    }
    VELTRANE_ASSIGN(const auto found, table_columns(connection, table));
    if (found != columns)
      return std::optional<std::string>("its table " + table + " has other columns");
  }
  return std::optional<std::string>();
}

// What SQLite's failure on the cache says of the file: damage, or a cause that is not the file's
// (a lock, no right to write, a full disk), which is the error.
Result<std::optional<std::string>> damage_from(const AppError& error, std::string_view words) {
  const auto* database = error.get<DatabaseError>();
  if (database && sqlite::is_damaged_file(database->code))
    return std::optional<std::string>("its content is damaged (" + database->message + ")");
  // The schema script fails only on a table or index that is not of its own making.
  if (database && sqlite::is_sql_error(database->code))
    return std::optional<std::string>(std::string(words) + " (" + database->message + ")");
  return unexpected(error);
}

Result<std::optional<std::string>> database_damage(const CacheFile& cache) {
  auto connection = connect_cache(cache);
  if (!connection) return damage_from(connection.error(), "it cannot be opened");
  auto answer = connection->pragma("quick_check");
  if (!answer) return damage_from(AppError(answer.error()), "its check failed");
  if (*answer != "ok")
    return std::optional<std::string>("its content is damaged (" + answer->value_or("") + ")");
  if (connection->read_only()) {
    return unexpected(
        AppError(IoError{EACCES, "the file " + cache.path.string() + " cannot be written"}));
  }
  if (auto applied = connection->exec(cache_schema_script()); !applied)
    return damage_from(AppError(applied.error()), "its tables are not the ones it should hold");
  auto fault = shape_fault(*connection);
  if (!fault) return damage_from(fault.error(), "its tables cannot be read");
  return fault;
}

// Takes a name that nothing stands at: a rename never replaces an earlier damaged copy.
Status rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok{};
  return unexpected(AppError(IoError{
      errno, "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno)}));
}

// Journal files and a mark beside no cache belong to no database.
void remove_leftovers(const fs::path& cache) {
  if (entry_exists(cache)) return;
  std::error_code ignored;
  for (const std::string_view suffix : kJournalSuffixes)
    fs::remove(with_suffix(cache, suffix), ignored);
  fs::remove(damaged_mark_path(cache), ignored);
}

std::string compact_utc(text::Instant now) {
  std::string stamp =
      text::format_rfc3339_z(std::chrono::floor<std::chrono::seconds>(now));  // no fraction
  std::erase(stamp, '-');
  std::erase(stamp, ':');
  return stamp;
}

}  // namespace

fs::path damaged_mark_path(const fs::path& cache) {
  return with_suffix(cache, "-damaged");
}

void mark_cache_damaged(const fs::path& cache) noexcept {
  const fs::path mark = damaged_mark_path(cache);
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

Result<std::optional<std::string>> find_cache_damage(const CacheFile& cache) {
  struct stat entry {};
  if (::lstat(cache.path.c_str(), &entry) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return unexpected(AppError::io_from_errno(errno));
  }
  struct stat target {};
  if (::stat(cache.path.c_str(), &target) != 0) {
    if (errno == ENOENT || errno == ELOOP)
      return std::optional<std::string>("it is a link that leads to nothing");
    return unexpected(AppError::io_from_errno(errno));
  }
  if (S_ISDIR(target.st_mode)) return std::optional<std::string>("a folder stands in its place");
  if (!S_ISREG(target.st_mode))
    return std::optional<std::string>("something that is not a file stands in its place");
  if (entry_exists(damaged_mark_path(cache.path)))
    return std::optional<std::string>("a query found its content damaged");
  return database_damage(cache);
}

fs::path damaged_cache_name(const fs::path& cache, text::Instant now) {
  const fs::path base = with_suffix(cache, ".damaged-" + compact_utc(now));
  fs::path name = base;
  for (int n = 2; entry_exists(name); ++n)
    name = with_suffix(base, "-" + std::to_string(n));
  return name;
}

Result<fs::path> move_damaged_cache_aside(const fs::path& cache, text::Instant now) {
  const fs::path aside = damaged_cache_name(cache, now);
  VELTRANE_TRY(rename_without_replacing(cache, aside));
  // The journals go after the file: a kill between leaves them beside no cache, where the next
  // start removes them, never beside the new one.
  for (const std::string_view suffix : kJournalSuffixes) {
    const fs::path journal = with_suffix(cache, suffix);
    if (!entry_exists(journal)) continue;
    if (!rename_without_replacing(journal, with_suffix(aside, suffix))) {
      std::error_code ignored;
      fs::remove(journal, ignored);
    }
  }
  std::error_code ignored;
  fs::remove(damaged_mark_path(cache), ignored);
  sync_folder(cache.parent_path());
  return aside;
}

Result<PreparedCache> prepare_cache(const CacheFile& cache, text::Instant now) {
  VELTRANE_TRY(create_parent_folders(cache.path));
  // SQLite would open a cache in a folder it cannot write and fail at the first write.
  const fs::path folder = cache.path.parent_path();
  if (!folder.empty() && ::access(folder.c_str(), W_OK | X_OK) != 0)
    return unexpected(AppError::io_from_errno(errno));
  remove_leftovers(cache.path);
  PreparedCache prepared;
  VELTRANE_ASSIGN(prepared.damage, find_cache_damage(cache));
  if (prepared.damage) {
    VELTRANE_ASSIGN(prepared.moved_to, move_damaged_cache_aside(cache.path, now));
  }
  VELTRANE_TRY(open_cache(cache));
  return prepared;
}

}  // namespace veltrane::storage
