#include "storage/cache_schema.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "storage/cache_database.hpp"
#include "storage/catalog_tables.hpp"

namespace veltrane::storage {
namespace {

// Each table of the schema script by name, with its columns as "name type notnull pk".
using TableShapes = std::map<std::string, std::vector<std::string>>;
// Each index of the schema script by name, with the statement that made it.
using IndexShapes = std::map<std::string, std::string>;

struct Shapes {
  TableShapes tables;
  IndexShapes indexes;
};

// The tables one catalogue replacement fills together, and the stamp that dates them.
struct CatalogTables {
  std::vector<std::string_view> tables;
  std::string_view stamp_key;
};

const std::array<CatalogTables, 2>& catalogs() {
  static const std::array<CatalogTables, 2> kCatalogs = {
      CatalogTables{{TableTraits<StationRecord>::table}, kStationCatalogKey},
      CatalogTables{{TableTraits<ClimateStationRecord>::table, "climate_swob_links"},
                    kClimateCatalogKey},
  };
  return kCatalogs;
}

constexpr std::string_view kColumnsSql =
    "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid";
constexpr std::string_view kKindSql = "SELECT type FROM sqlite_schema WHERE name = ?1";
constexpr std::string_view kNamesSql =
    "SELECT name, sql FROM sqlite_schema WHERE type = ?1 AND sql IS NOT NULL ORDER BY name";
constexpr std::string_view kIndexSql =
    "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1";
constexpr std::string_view kDropStampSql = "DELETE FROM metadata WHERE key = ?1";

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

// The name and statement of every table or index of the given kind.
Result<std::map<std::string, std::string>> named(sqlite::Connection& connection,
                                                 std::string_view kind) {
  VELTRANE_ASSIGN(auto statement, connection.prepare(kNamesSql));
  VELTRANE_TRY(statement.bind_text(1, kind));
  std::map<std::string, std::string> found;
  while (true) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) return found;
    VELTRANE_ASSIGN(auto name, statement.read<std::string>(0));
    VELTRANE_ASSIGN(found[name], statement.read<std::string>(1));
  }
}

// The shape a cache must have: the schema script's own tables and indexes, as a new database
// gets them.
Result<Shapes> script_shapes() {
  VELTRANE_ASSIGN(auto connection, sqlite::Connection::open(":memory:", {.accept_uri = true}));
  VELTRANE_TRY(connection.exec(cache_schema_script()));
  Shapes shapes;
  VELTRANE_ASSIGN(const auto tables, named(connection, "table"));
  for (const auto& [name, sql] : tables) {
    VELTRANE_ASSIGN(shapes.tables[name], table_columns(connection, name));
  }
  VELTRANE_ASSIGN(shapes.indexes, named(connection, "index"));
  return shapes;
}

const Result<Shapes>& expected_shapes() {
  static const Result<Shapes> kExpected = script_shapes();
  return kExpected;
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

Result<std::optional<std::string>> index_statement(sqlite::Connection& connection,
                                                   const std::string& name) {
  VELTRANE_ASSIGN(auto statement, connection.prepare(kIndexSql));
  VELTRANE_TRY(statement.bind_text(1, name));
  VELTRANE_ASSIGN(const bool row, statement.step());
  if (!row) return std::optional<std::string>();
  return statement.read<std::optional<std::string>>(0);
}

// The script's tables that stand in the cache as tables of other columns. A missing table is
// not changed: the script makes it; something that is no table is left for the shape check.
Result<std::set<std::string, std::less<>>> changed_tables(sqlite::Connection& connection,
                                                          const TableShapes& expected) {
  std::set<std::string, std::less<>> changed;
  for (const auto& [table, columns] : expected) {
    VELTRANE_ASSIGN(const auto kind, kind_of(connection, table));
    if (kind != "table") continue;
    VELTRANE_ASSIGN(const auto found, table_columns(connection, table));
    if (found != columns) changed.insert(table);
  }
  return changed;
}

// A catalogue with a changed table is made again whole and loses its stamp, so that it reads as
// never synchronised; any other changed table is made again alone.
Status drop_changed_tables(sqlite::Connection& connection, const TableShapes& expected) {
  VELTRANE_ASSIGN(auto dropped, changed_tables(connection, expected));
  if (dropped.empty()) return Ok{};
  std::vector<std::string_view> stamps;
  for (const CatalogTables& catalog : catalogs()) {
    const bool touched = std::any_of(catalog.tables.begin(), catalog.tables.end(),
                                     [&](std::string_view t) { return dropped.contains(t); });
    if (!touched) continue;
    dropped.insert(catalog.tables.begin(), catalog.tables.end());
    stamps.push_back(catalog.stamp_key);
  }
  for (const std::string& table : dropped)
    VELTRANE_TRY(connection.exec("DROP TABLE IF EXISTS " + sqlite::quote_sql_identifier(table)));
  VELTRANE_ASSIGN(const auto metadata, kind_of(connection, "metadata"));
  if (metadata != "table" || dropped.contains("metadata")) return Ok{};
  VELTRANE_ASSIGN(auto forget, connection.prepare(kDropStampSql));
  for (const std::string_view key : stamps) {
    forget.reset();
    VELTRANE_TRY(forget.bind_text(1, key));
    VELTRANE_TRY(forget.run());
  }
  return Ok{};
}

// An index of the script's name made by another statement is dropped, so that the script makes
// it again as it is now.
Status drop_changed_indexes(sqlite::Connection& connection, const IndexShapes& expected) {
  for (const auto& [index, sql] : expected) {
    VELTRANE_ASSIGN(const auto found, index_statement(connection, index));
    if (found && *found != sql)
      VELTRANE_TRY(connection.exec("DROP INDEX " + sqlite::quote_sql_identifier(index)));
  }
  return Ok{};
}

Status bring_up_to_date(sqlite::Connection& connection, const Shapes& expected) {
  VELTRANE_TRY(drop_changed_tables(connection, expected.tables));
  return drop_changed_indexes(connection, expected.indexes);
}

}  // namespace

Result<std::int64_t> cache_schema_version(sqlite::Connection& connection) {
  VELTRANE_ASSIGN(const auto answer, connection.pragma("user_version"));
  if (!answer) return std::int64_t{0};
  try {
    return std::int64_t{std::stoll(*answer)};
  } catch (const std::exception&) {
    return unexpected(AppError(DatabaseError{0, "the cache's version reads " + *answer}));
  }
}

Result<SchemaOutcome> apply_cache_schema(sqlite::Connection& connection) {
  const Result<Shapes>& expected = expected_shapes();
  if (!expected) return unexpected(expected.error());
  SchemaOutcome outcome;
  VELTRANE_ASSIGN(outcome.found_version, cache_schema_version(connection));
  outcome.newer = outcome.found_version > kCacheSchemaVersion;
  if (outcome.newer) return outcome;
  if (outcome.found_version < kCacheSchemaVersion) {
    VELTRANE_ASSIGN(auto transaction,
                    sqlite::Transaction::begin(connection, sqlite::TransactionKind::immediate));
    VELTRANE_TRY(bring_up_to_date(connection, *expected));
    VELTRANE_TRY(transaction.commit());
  }
  // A kill after the commit leaves tables missing under the old version; the next start's
  // script makes them, and only then is the version written.
  VELTRANE_TRY(connection.exec(cache_schema_script()));
  if (outcome.found_version < kCacheSchemaVersion) {
    VELTRANE_TRY(connection.set_pragma("user_version", std::to_string(kCacheSchemaVersion)));
  }
  return outcome;
}

Result<std::optional<std::string>> cache_shape_fault(sqlite::Connection& connection) {
  const Result<Shapes>& expected = expected_shapes();
  if (!expected) return unexpected(expected.error());
  for (const auto& [table, columns] : expected->tables) {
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

}  // namespace veltrane::storage
