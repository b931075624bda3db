#pragma once

// The shape of the cache: the version written in its file, bringing a cache of an older version
// to this one, and the check that every table is the schema script's own. A cache of an older
// version loses only what changed shape: each table whose columns are not the script's is made
// again empty, with the whole catalogue it belongs to and that catalogue's stamp, so that the
// next Sync fills it as on a first start; the other tables and the HYDAT status stay.

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace veltrane::storage {

// The version of the schema script, kept in the file's user_version; a cache made before there
// was one reads 0. Raise it when the columns of a table or an index of the script change; a new
// table alone needs no new version, since every start creates what is missing.
inline constexpr std::int64_t kCacheSchemaVersion = 1;

struct SchemaOutcome {
  // The version found in the file before anything was done.
  std::int64_t found_version = 0;
  // Set when the file is of a newer version, which this program leaves as it is.
  bool newer = false;
};

// The version written in the cache's file.
Result<std::int64_t> cache_schema_version(sqlite::Connection& connection);

// Brings the cache to this version's shape: a cache of a newer version is left untouched; one of
// an older version has its changed tables made again (in one transaction) before the schema
// script runs and the version is written; one of this version only gets what the script adds.
Result<SchemaOutcome> apply_cache_schema(sqlite::Connection& connection);

// The first of the script's tables whose shape in the cache is not the script's, in words.
Result<std::optional<std::string>> cache_shape_fault(sqlite::Connection& connection);

}  // namespace veltrane::storage
