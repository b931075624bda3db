#pragma once

// The cache database: one SQLite file in the application-data folder holding the two station
// catalogs and a small metadata table. Every operation opens its own connection with
// connect_cache() and closes it before returning; SQLite's file locking orders overlapping ones.

#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/instants.hpp"

namespace veltrane::storage {

inline constexpr std::string_view kCacheFileName = "veltrane-cache.sqlite3";

// Every connection waits this long for a lock held by another before its statement fails.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Metadata keys, with the fixed source values of the two catalog stamps.
inline constexpr std::string_view kStationCatalogKey = "station_catalog_source";
inline constexpr std::string_view kStationCatalogSource = "ECCC GeoMet";
inline constexpr std::string_view kClimateCatalogKey = "climate_station_catalog_source";
inline constexpr std::string_view kClimateCatalogSource = "ECCC GeoMet climate-stations";
inline constexpr std::string_view kHydatStatusKey = "hydat_status";

// The application-data folder joined with the file name.
std::filesystem::path cache_database_path(const std::filesystem::path& data_dir);

// Prepares the cache at `path` once per start: creates the missing folders, opens (creating the
// file), switches it to WAL and creates every table and index that is missing. An existing
// cache is left as it is. A folder that cannot be made is Io; any SQLite failure is Database.
Status open_cache(const std::filesystem::path& path);

// A connection for one operation: read-write, the file created when missing, extended result
// codes, and the busy time-out. No pragma runs on it.
Result<sqlite::Connection> connect_cache(const std::filesystem::path& path);

// Upserts one metadata row, with `updated_at` the RFC 3339 text of `updated_at` (+00:00).
Status upsert_metadata(sqlite::Connection& connection, std::string_view key, std::string_view value,
                       text::Instant updated_at);

}  // namespace veltrane::storage
