/*
 * Binds a key as ?1, where the merge's DELETE compares it, and asks SQLite whether a table has a
 * unique index that rules the merge out.
 */
#include "storage/row_merge.hpp"

namespace veltrane::storage::detail {

Status bind_key(sqlite::Statement& statement, const std::string& key) {
  return statement.bind_text(1, key);
}

Status bind_key(sqlite::Statement& statement, std::int64_t key) {
  return statement.bind_int64(1, key);
}

Result<bool> has_unique_index_beside_key(sqlite::Connection& connection, std::string_view table) {
  // A text primary key's own index has origin pk, so it does not count.
  VELTRANE_ASSIGN(auto statement,
                  connection.prepare("SELECT 1 FROM pragma_index_list(?1) WHERE \"unique\" AND "
                                     "origin <> 'pk' LIMIT 1"));
  VELTRANE_TRY(statement.bind_text(1, table));
  return statement.step();
}

}  // namespace veltrane::storage::detail
