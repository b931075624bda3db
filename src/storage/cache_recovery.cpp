#include "storage/cache_recovery.hpp"

#include "storage/cache_schema.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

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

Result<CacheExamination> database_damage(const CacheFile& cache) {
  const auto damaged = [](Result<std::optional<std::string>> damage) -> Result<CacheExamination> {
    if (!damage) return unexpected(std::move(damage).error());
    return CacheExamination{.damage = std::move(damage).value(), .newer_version = {}};
  };
  auto connection = connect_cache(cache);
  if (!connection) return damaged(damage_from(connection.error(), "it cannot be opened"));
  auto answer = connection->pragma("quick_check");
  if (!answer) return damaged(damage_from(AppError(answer.error()), "its check failed"));
  if (*answer != "ok")
    return damaged(
        std::optional<std::string>("its content is damaged (" + answer->value_or("") + ")"));
  if (connection->read_only()) {
    return unexpected(
        AppError(IoError{EACCES, "the file " + cache.path.string() + " cannot be written"}));
  }
  auto applied = apply_cache_schema(*connection);
  if (!applied)
    return damaged(
        damage_from(std::move(applied).error(), "its tables are not the ones it should hold"));
  if (applied->newer)
    return CacheExamination{.damage = {}, .newer_version = applied->found_version};
  auto fault = cache_shape_fault(*connection);
  if (!fault) return damaged(damage_from(fault.error(), "its tables cannot be read"));
  return damaged(std::move(fault));
}

// Takes a name that nothing stands at: a rename never replaces an earlier damaged copy.
Status rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok{};
  return unexpected(AppError(IoError{
      errno, "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno)}));
}

// Only a file counts as the mark: a folder or anything else at its name is none of ours.
bool is_mark(const fs::path& mark) {
  struct stat info {};
  return ::lstat(mark.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The mark goes with the cache it marked; one that cannot be removed is set aside beside it, so
// that it never counts against the next cache.
void forget_mark(const fs::path& cache, const fs::path& aside) {
  const fs::path mark = damaged_mark_path(cache);
  if (!is_mark(mark)) return;
  std::error_code ec;
  if (fs::remove(mark, ec) || !ec) return;
  (void)rename_without_replacing(mark, damaged_mark_path(aside));
}

// Held while a start looks at, moves and makes the cache, so that two programs starting at once
// take turns and the second finds the cache the first made. The turn is the folder's lock; a
// folder that takes no lock, or a turn not given within `patience`, is gone on without.
class FolderTurn {
 public:
  FolderTurn(const fs::path& folder, std::chrono::milliseconds patience)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    constexpr std::chrono::milliseconds kPause{5};
    for (auto waited = std::chrono::milliseconds(0); waited < patience; waited += kPause) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) return;
      std::this_thread::sleep_for(kPause);
    }
  }
  ~FolderTurn() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  int fd_;
};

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

Result<CacheExamination> find_cache_damage(const CacheFile& cache) {
  const auto damaged = [](std::string damage) {
    return CacheExamination{.damage = damage, .newer_version = {}};
  };
  struct stat entry {};
  if (::lstat(cache.path.c_str(), &entry) != 0) {
    if (errno == ENOENT) return CacheExamination{};
    return unexpected(AppError::io_from_errno(errno));
  }
  struct stat target {};
  if (::stat(cache.path.c_str(), &target) != 0) {
    if (errno == ENOENT || errno == ELOOP) return damaged("it is a link that leads to nothing");
    return unexpected(AppError::io_from_errno(errno));
  }
  if (S_ISDIR(target.st_mode)) return damaged("a folder stands in its place");
  if (!S_ISREG(target.st_mode)) return damaged("something that is not a file stands in its place");
  if (is_mark(damaged_mark_path(cache.path))) return damaged("a query found its content damaged");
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
  forget_mark(cache, aside);
  sync_folder(cache.parent_path());
  return aside;
}

Result<PreparedCache> prepare_cache(const CacheFile& cache, text::Instant now) {
  VELTRANE_TRY(create_parent_folders(cache.path));
  // SQLite would open a cache in a folder it cannot write and fail at the first write.
  const fs::path folder = cache.path.parent_path();
  if (!folder.empty() && ::access(folder.c_str(), W_OK | X_OK) != 0)
    return unexpected(AppError::io_from_errno(errno));
  const FolderTurn turn(folder.empty() ? fs::path(".") : folder, cache.busy_timeout);
  PreparedCache prepared;
  // A program that takes no turn may move the damaged cache away between the look and the
  // move; the path is then looked at again, as the one it left or made.
  for (int look = 0;; ++look) {
    remove_leftovers(cache.path);
    VELTRANE_ASSIGN(auto examined, find_cache_damage(cache));
    if (examined.newer_version) {
      prepared.newer_version = examined.newer_version;
      return prepared;
    }
    prepared.damage = std::move(examined.damage);
    if (!prepared.damage) break;
    auto moved = move_damaged_cache_aside(cache.path, now);
    if (moved) {
      prepared.moved_to = std::move(moved).value();
      break;
    }
    const auto* io = moved.error().get<IoError>();
    if (!io || io->code != ENOENT || look > 0) return unexpected(std::move(moved).error());
  }
  VELTRANE_TRY(open_cache(cache));
  return prepared;
}

std::optional<std::string> full_disk_words(const AppError& error, const fs::path& folder,
                                           const FreeSpaceReader& free_space) {
  const auto* database = error.get<DatabaseError>();
  const auto* io = error.get<IoError>();
  const bool full = (database && sqlite::is_disk_full(database->code)) ||
                    (io && (io->code == ENOSPC || io->code == EDQUOT));
  const bool maybe = database && sqlite::is_io_failure(database->code);
  if (!full && !maybe) return std::nullopt;
  constexpr std::string_view kFull = "the disk that holds it is full";
  // A folder the full disk could not make is measured where its path still stands.
  fs::path measured = folder;
  std::error_code ec;
  while (measured.has_relative_path() && !fs::exists(measured, ec))
    measured = measured.parent_path();
  auto room = disk_room(free_space, measured);
  if (room && room->free < kCacheRoom) return std::string(kFull) + ": " + room->needs(kCacheRoom);
  if (full) return std::string(kFull);
  return std::nullopt;
}

}  // namespace veltrane::storage
