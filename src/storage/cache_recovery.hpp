#pragma once

// Keeping a damaged cache from stopping the program. The cache holds only what GeoMet can give
// again and a HYDAT status that the archive can give again, so a cache that cannot be read is
// moved aside, never repaired in place, and a new one is made. Each step is one rename or one
// create: a kill at any moment leaves either the old cache at its path, or the old one aside and
// a path that the next start fills as on a first start.

#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "platform/text/instants.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {

// The file beside the cache that says a statement found it damaged; the next start moves the
// cache aside. It counts only while a cache stands at the path.
std::filesystem::path damaged_mark_path(const std::filesystem::path& cache);

// Leaves the mark for the cache at `cache`. Never fails: without the mark, the start after the
// next statement that finds the damage tries again.
void mark_cache_damaged(const std::filesystem::path& cache) noexcept;

// What is wrong with the cache at the path, in plain words ("a folder stands in its place"), or
// none when it can be used as it is or nothing stands there. The file is opened only when it is
// a regular file (links followed), and nothing in it is changed but the tables and indexes the
// schema script adds. An error says the cache cannot be looked at or written for a reason that
// is not its own (a folder without the right to write, a locked file).
Result<std::optional<std::string>> find_cache_damage(const CacheFile& cache);

// "<path>.damaged-<UTC time as 20261217T201500Z>", with "-2", "-3", ... when that name is taken.
std::filesystem::path damaged_cache_name(const std::filesystem::path& cache, text::Instant now);

// Moves whatever stands at the path (a link itself, never what it leads to) and its journal
// files aside under damaged_cache_name, forgets the mark and returns the new name.
Result<std::filesystem::path> move_damaged_cache_aside(const std::filesystem::path& cache,
                                                       text::Instant now);

struct PreparedCache {
  // Set when the cache was damaged: what was wrong and where it went.
  std::optional<std::string> damage;
  std::optional<std::filesystem::path> moved_to;
};

// Everything a start does before the cache is used: the folder made, a damaged cache moved aside
// and the schema applied (open_cache). Journal files and a mark that no cache stands beside are
// an interrupted move's leftovers and are removed first.
Result<PreparedCache> prepare_cache(const CacheFile& cache, text::Instant now);

}  // namespace veltrane::storage
