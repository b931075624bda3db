#pragma once

// Keeping a damaged cache from stopping the program. The cache holds only what GeoMet can give
// again and a HYDAT status that the archive can give again, so a cache that cannot be read is
// moved aside, never repaired in place, and a new one is made. Each step is one rename or one
// create: a kill at any moment leaves either the old cache at its path, or the old one aside and
// a path that the next start fills as on a first start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "core/disk_space.hpp"
#include "platform/text/instants.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {

// The file beside the cache that says a statement found it damaged; the next start moves the
// cache aside. It counts only while a cache stands at the path, and only when it is a file.
std::filesystem::path damaged_mark_path(const std::filesystem::path& cache);

// Leaves the mark for the cache at `cache`. Never fails: without the mark, the start after the
// next statement that finds the damage tries again.
void mark_cache_damaged(const std::filesystem::path& cache) noexcept;

struct CacheExamination {
  // What is wrong with the cache, in plain words ("a folder stands in its place"); none when it
  // can be used or nothing stands there.
  std::optional<std::string> damage;
  // The version of a cache written by a newer program, which is left as it is.
  std::optional<std::int64_t> newer_version;
};

// What is wrong with the cache at the path. The file is opened only when it is a regular file
// (links followed), and nothing in it is changed but what apply_cache_schema does: a cache of an
// older version is brought to this one, one of a newer version is not touched. An error says the
// cache cannot be looked at or written for a reason that is not its own (a folder without the
// right to write, a locked file, a full disk).
Result<CacheExamination> find_cache_damage(const CacheFile& cache);

// "<path>.damaged-<UTC time as 20261217T201500Z>", with "-2", "-3", ... when that name is taken.
std::filesystem::path damaged_cache_name(const std::filesystem::path& cache, text::Instant now);

// Moves whatever stands at the path (a link itself, never what it leads to) and its journal
// files aside under damaged_cache_name, forgets the mark (or sets it aside with the cache when it
// cannot be removed) and returns the new name.
Result<std::filesystem::path> move_damaged_cache_aside(const std::filesystem::path& cache,
                                                       text::Instant now);

struct PreparedCache {
  // Set when the cache was damaged: what was wrong and where it went.
  std::optional<std::string> damage;
  std::optional<std::filesystem::path> moved_to;
  // Set when the cache was written by a newer program: it was left as it is and not opened.
  std::optional<std::int64_t> newer_version;
};

// Everything a start does before the cache is used: the folder made, a damaged cache moved aside
// and the schema applied (open_cache). Journal files and a mark that no cache stands beside are
// an interrupted move's leftovers and are removed first. Programs starting at once on one folder
// take turns, so that the second uses the cache the first made.
Result<PreparedCache> prepare_cache(const CacheFile& cache, text::Instant now);

// What a cache takes on its disk at the most: both catalogues filled and a replacement's journal
// beside them.
inline constexpr std::uint64_t kCacheRoom = 32'000'000;

// "the disk that holds it is full: it needs 32 MB and 0 MB are free" when `error`, a failure to
// make or write a cache in `folder`, comes of a full disk; none otherwise. SQLite says "disk I/O
// error" for some writes on a full disk, so such an error counts when the disk lacks the room.
std::optional<std::string> full_disk_words(const AppError& error,
                                           const std::filesystem::path& folder,
                                           const FreeSpaceReader& free_space);

}  // namespace veltrane::storage
