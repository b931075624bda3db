#pragma once

// Replacing every row of a few tables at once, as a catalog refresh does. Internal to the storage
// module.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace veltrane::storage {

// One write transaction that empties the tables it is given, takes the new rows the caller
// writes, and ends with commit(). Left without a commit (an early return, a failed row, a kill),
// it rolls back, so the file and its readers have the old rows or the new, never part of either.
//
// The tables' own indexes are dropped while the rows go in and made again from their stored
// definitions at the commit: one sort per index instead of an update of every index for each
// row. The schema reads as before. A primary key's index, which cannot be dropped, is kept up row
// by row. The connection's page cache is widened while the refill lasts, so that the rows and
// the sorts stay in memory, and narrowed again after, since the connection may be kept.
class TableRefill {
 public:
  // The transaction, with the write lock taken; the caller empties the tables it refills whole
  // (a merge, row_merge.hpp, may empty none).
  static Result<TableRefill> open(sqlite::Connection& connection);

  // Deletes every row of the tables and drops their indexes until the commit.
  Status empty(std::initializer_list<std::string_view> tables);

  // Makes the dropped indexes again and commits everything written since open().
  Status commit();

 private:
  struct StoredIndex {
    std::string name;
    std::string sql;
  };

  // The page cache's bound, set back to what it was when the refill ends.
  class WideCache {
   public:
    static Result<WideCache> open(sqlite::Connection& connection);
    WideCache(WideCache&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)),
          before_(std::move(other.before_)) {}
    WideCache& operator=(WideCache&&) = delete;
    ~WideCache();

   private:
    WideCache(sqlite::Connection& connection, std::string before)
        : connection_(&connection), before_(std::move(before)) {}
    sqlite::Connection* connection_;
    std::string before_;
  };

  TableRefill(sqlite::Connection& connection, WideCache cache, sqlite::Transaction transaction)
      : connection_(&connection), cache_(std::move(cache)), transaction_(std::move(transaction)) {}

  Status drop_indexes_of(std::string_view table);

  sqlite::Connection* connection_;
  WideCache cache_;  // declared first: narrowed once the transaction has ended
  sqlite::Transaction transaction_;
  std::vector<StoredIndex> indexes_;
};

}  // namespace veltrane::storage
