#include "storage/table_refill.hpp"

#include <utility>

namespace veltrane::storage {
namespace {

// The indexes a statement made, with the text SQLite stored for each; a primary key's has none.
constexpr std::string_view kIndexesSql =
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT "
    "NULL ORDER BY rowid";

// Room for the pages a refill of a large catalog writes and for sorting its rows into each index:
// with SQLite's 2 MiB, the rows spill to the write-ahead log while they go in, are read back for
// every index, and the sorts go through temporary files. A bound, not an allocation.
constexpr std::string_view kRefillCacheKib = "-65536";

}  // namespace

Result<TableRefill::WideCache> TableRefill::WideCache::open(sqlite::Connection& connection) {
  VELTRANE_ASSIGN(auto before, connection.pragma("cache_size"));
  VELTRANE_TRY(connection.set_pragma("cache_size", kRefillCacheKib));
  return WideCache(connection, before.value_or(""));
}

TableRefill::WideCache::~WideCache() {
  // A kept connection would otherwise hold the pages of the whole refill while idle.
  if (connection_ != nullptr && !before_.empty())
    (void)connection_->set_pragma("cache_size", before_);
}

Result<TableRefill> TableRefill::open(sqlite::Connection& connection) {
  VELTRANE_ASSIGN(auto cache, WideCache::open(connection));
  // The write lock before anything is read, so that no other writer comes in between.
  VELTRANE_ASSIGN(auto transaction,
                  sqlite::Transaction::begin(connection, sqlite::TransactionKind::immediate));
  return TableRefill(connection, std::move(cache), std::move(transaction));
}

Status TableRefill::empty(std::initializer_list<std::string_view> tables) {
  // Without a WHERE, SQLite frees the pages whole instead of deleting row by row.
  for (const std::string_view table : tables)
    VELTRANE_TRY(connection_->exec("DELETE FROM " + sqlite::quote_sql_identifier(table)));
  for (const std::string_view table : tables)
    VELTRANE_TRY(drop_indexes_of(table));
  return Ok{};
}

Status TableRefill::drop_indexes_of(std::string_view table) {
  const std::size_t first = indexes_.size();
  {
    VELTRANE_ASSIGN(auto statement, connection_->prepare(kIndexesSql));
    VELTRANE_TRY(statement.bind_text(1, table));
    while (true) {
      VELTRANE_ASSIGN(const bool row, statement.step());
      if (!row) break;
      StoredIndex& index = indexes_.emplace_back();
      VELTRANE_ASSIGN(index.name, statement.read<std::string>(0));
      VELTRANE_ASSIGN(index.sql, statement.read<std::string>(1));
    }
  }
  for (std::size_t i = first; i < indexes_.size(); ++i)
    VELTRANE_TRY(connection_->exec("DROP INDEX " + sqlite::quote_sql_identifier(indexes_[i].name)));
  return Ok{};
}

Status TableRefill::commit() {
  // Run again, the stored text is stored again as it stands, so the schema reads as it did. One
  // statement each: whatever a damaged file holds past it is never run.
  for (const StoredIndex& index : indexes_) {
    VELTRANE_ASSIGN(auto create, connection_->prepare(index.sql));
    VELTRANE_TRY(create.run());
  }
  indexes_.clear();
  return transaction_.commit();
}

}  // namespace veltrane::storage
