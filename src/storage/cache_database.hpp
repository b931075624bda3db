#pragma once

// The cache database: one SQLite file in the application-data folder holding the two station
// catalogs, a small metadata table and the exports' publications under way. A read or a catalog
// replacement borrows a kept connection (LentConnection), other writes open their own with
// connect_cache() and close it before returning; SQLite's file locking orders overlapping ones.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/instants.hpp"

namespace veltrane::storage {

inline constexpr std::string_view kCacheFileName = "veltrane-cache.sqlite3";

// The idle connections kept between the reads and catalog replacements of one cache file
// (LentConnection): one belongs to the state, made by setup and let go with it.
class CacheConnections;
std::shared_ptr<CacheConnections> make_cache_connections();

// The cache file, how long each of its connections waits for a lock another holds before its
// statement fails, and where its lent connections are kept. A path alone waits the product's time
// and keeps none: each use opens its own.
struct CacheFile {
  CacheFile(std::filesystem::path file, std::chrono::milliseconds busy = kCacheBusyTimeout,
            std::shared_ptr<CacheConnections> kept = nullptr)
      : path(std::move(file)), busy_timeout(busy), connections(std::move(kept)) {}

  std::filesystem::path path;
  std::chrono::milliseconds busy_timeout;
  std::shared_ptr<CacheConnections> connections;
};

// The state's cache with the state's wait and kept connections.
CacheFile cache_file(const AppState& state);

// Metadata keys, with the fixed source values of the two catalog stamps.
inline constexpr std::string_view kStationCatalogKey = "station_catalog_source";
inline constexpr std::string_view kStationCatalogSource = "ECCC GeoMet";
inline constexpr std::string_view kClimateCatalogKey = "climate_station_catalog_source";
inline constexpr std::string_view kClimateCatalogSource = "ECCC GeoMet climate-stations";
inline constexpr std::string_view kHydatStatusKey = "hydat_status";

// The application-data folder joined with the file name.
std::filesystem::path cache_database_path(const std::filesystem::path& data_dir);

// Prepares the cache at `path` once per start: creates the missing folders, opens (creating the
// file), switches it to WAL, brings a cache of an older version to this one and creates every
// table and index that is missing (apply_cache_schema). A folder that cannot be made, and a cache
// of a newer version, which is left as it is, are Io; any SQLite failure is Database.
Status open_cache(const CacheFile& cache);

// The schema script open_cache runs: two pragmas, then every table and index "IF NOT EXISTS".
// A new database that ran it is the shape every cache is checked against.
std::string_view cache_schema_script();

// Creates the folder that holds `path` and its missing ancestors; a failure is Io.
Status create_parent_folders(const std::filesystem::path& path);

// A connection for one operation: read-write, the file created when missing, extended result
// codes, and the busy time-out. No pragma runs on it. A statement that finds the file damaged
// marks it (mark_cache_damaged), so that the next start sets it aside.
Result<sqlite::Connection> connect_cache(const CacheFile& cache);

// A connection for one read or catalog replacement, lent from the few the cache file keeps open
// between them, so that the next finds the schema parsed and the pages it needs in SQLite's cache.
// It goes back to be kept when its use ends outside a transaction; the kept ones are let go once
// the file at the path is another (replaced or removed; SQLite itself sees what is written in
// place). Used by one thread at a time.
class LentConnection {
 public:
  static Result<LentConnection> lend(const CacheFile& cache);

  LentConnection(LentConnection&& other) noexcept;
  LentConnection& operator=(LentConnection&&) = delete;
  LentConnection(const LentConnection&) = delete;
  LentConnection& operator=(const LentConnection&) = delete;
  ~LentConnection();

  sqlite::Connection& connection() { return *connection_; }

  // What tells one file at a path from the next: its device and inode. A kept connection holds
  // its file open, so a file made at the path after it was replaced or removed cannot take the
  // same inode.
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };

 private:
  LentConnection(std::shared_ptr<CacheConnections> pool, std::optional<FileIdentity> identity,
                 sqlite::Connection connection);

  std::shared_ptr<CacheConnections> pool_;  // none: the connection closes with this object
  std::optional<FileIdentity> identity_;    // none when the file could not be looked at
  std::optional<sqlite::Connection> connection_;
};

// Upserts one metadata row, with `updated_at` the RFC 3339 text of `updated_at` (+00:00).
Status upsert_metadata(sqlite::Connection& connection, std::string_view key, std::string_view value,
                       text::Instant updated_at);

}  // namespace veltrane::storage
