#pragma once

// Writing a whole list of records as the rows of their table inside a refill. A refresh mostly
// hands back the rows the table already holds, so the list is first merged with the stored rows
// by key: when only a few rows differ, those few are deleted, updated or inserted and the rest of
// the file is not touched. Otherwise the table is emptied and refilled whole. Either way the
// table ends holding exactly the list. Internal to the storage module.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "storage/stored_record.hpp"
#include "storage/table_refill.hpp"

namespace veltrane::storage {

// Past one changed row in this many, rewriting the table whole is the cheaper road: its indexes
// are made by one sort each, where changed rows update every index row by row. Measured on the
// station catalog, a merge of 40% changed rows still took less time than a refill.
inline constexpr std::size_t kRowsPerMergedChange = 4;

namespace detail {

template <class R>
using KeyColumn = ColumnAt<R, 0>;
template <class R>
using KeyOf = typename KeyColumn<R>::Type;
template <class R>
using KeyCell = typename CellOf<KeyOf<R>>::type;

template <class R>
const KeyOf<R>& key_of(const R& record) {
  return record.*(KeyColumn<R>::member);
}

// Whether the stored cell holds what binding `value` would store. A cell that does not read as
// its column's type is no answer: a merge could not say what it replaces.
enum class CellMatch { same, differs, unreadable };

inline CellMatch matched(bool same) {
  return same ? CellMatch::same : CellMatch::differs;
}

// As bound: an integer for a flag, 0 or 1, since another integer reads as true but is not what a
// refill stores.
inline bool same_value(std::int64_t stored, bool value) {
  return stored == (value ? 1 : 0);
}
template <class S, class T>
bool same_value(const S& stored, const T& value) {
  return stored == value;
}

template <class S, class T>
CellMatch match_value(const sqlite::Result<S>& stored, const T& value) {
  if (!stored) return CellMatch::unreadable;
  return matched(same_value(*stored, value));
}

template <class S, class T>
CellMatch match_value(const sqlite::Result<std::optional<S>>& stored,
                      const std::optional<T>& value) {
  if (!stored) return CellMatch::unreadable;
  if (!stored->has_value() || !value.has_value())
    return matched(stored->has_value() == value.has_value());
  return matched(same_value(**stored, *value));
}

// The cell as a row holds it, but flags as the integers they are stored as.
template <class T>
struct StoredForm : CellOf<T> {};
template <>
struct StoredForm<bool> {
  using type = std::int64_t;
};
template <>
struct StoredForm<std::optional<bool>> {
  using type = std::optional<std::int64_t>;
};

// A NaN binds as NULL and so never matches: its row is written and refused as a refill refuses
// it.
template <class T>
CellMatch match_cell(const sqlite::Statement& row, int index, const T& value) {
  return match_value(row.read<typename StoredForm<T>::type>(index), value);
}

template <class R>
CellMatch match_row(const sqlite::Statement& row, const R& record) {
  CellMatch match = CellMatch::same;
  for_each_column<R>([&](auto index, const auto& column) {
    if (match == CellMatch::unreadable) return;
    const CellMatch cell = match_cell(row, static_cast<int>(decltype(index)::value),
                                      record.*(std::remove_cvref_t<decltype(column)>::member));
    if (cell != CellMatch::same) match = cell;
  });
  return match;
}

template <class R>
std::string select_in_key_order_sql() {
  const std::string key(std::get<0>(TableTraits<R>::columns).name);
  return "SELECT " + column_list<R>() + " FROM " + std::string(TableTraits<R>::table) +
         " ORDER BY " + key;
}

template <class R>
std::string update_by_key_sql() {
  std::string sets;
  for_each_column<R>([&](auto index, const auto& column) {
    constexpr std::size_t I = decltype(index)::value;
    if constexpr (I > 0) {
      if (!sets.empty()) sets += ", ";
      sets.append(column.name).append(" = ?").append(std::to_string(I + 1));
    }
  });
  return "UPDATE " + std::string(TableTraits<R>::table) + " SET " + sets + " WHERE " +
         std::string(std::get<0>(TableTraits<R>::columns).name) + " = ?1";
}

template <class R>
std::string delete_by_key_sql() {
  return "DELETE FROM " + std::string(TableTraits<R>::table) + " WHERE " +
         std::string(std::get<0>(TableTraits<R>::columns).name) + " = ?1";
}

Status bind_key(sqlite::Statement& statement, const std::string& key);
Status bind_key(sqlite::Statement& statement, std::int64_t key);

// A unique index beside the key could refuse an update that swaps two rows' values, where a
// refill would not.
Result<bool> has_unique_index_beside_key(sqlite::Connection& connection, std::string_view table);

}  // namespace detail

// The writes that bring a table from its stored rows to a list of records, found by walking
// both in key order.
template <StoredRecord R>
class RowMerge {
 public:
  using KeyValue = detail::KeyOf<R>;
  static_assert(std::get<0>(TableTraits<R>::columns).key == Key::primary,
                "the merge walks the table by its first column, its primary key");

  // The merge, or none when a refill is the road: more changes than the share above, a key
  // given twice (the refill reports it), a stored row that does not read as its columns, or a
  // unique index beside the key. Reads only; runs inside the refill's transaction.
  static Result<std::optional<RowMerge>> plan(sqlite::Connection& connection,
                                              std::span<const R> records) {
    VELTRANE_ASSIGN(const bool unique_beside_key,
                    detail::has_unique_index_beside_key(connection, TableTraits<R>::table));
    if (unique_beside_key) return std::optional<RowMerge>();
    RowMerge merge(records);
    if (!merge.order_by_key()) return std::optional<RowMerge>();
    VELTRANE_ASSIGN(const bool planned, merge.walk_stored_rows(connection));
    if (!planned) return std::optional<RowMerge>();
    return std::optional<RowMerge>(std::move(merge));
  }

  Status apply(sqlite::Connection& connection) const {
    static const std::string delete_sql = detail::delete_by_key_sql<R>();
    static const std::string update_sql = detail::update_by_key_sql<R>();
    static const std::string insert = insert_sql<R>();
    VELTRANE_ASSIGN(auto remove, connection.prepare(delete_sql));
    for (const KeyValue& key : deletes_) {
      VELTRANE_TRY(detail::bind_key(remove, key));
      VELTRANE_TRY(remove.run());
      remove.reset();
    }
    VELTRANE_TRY(write_each(connection, update_sql, updates_));
    return write_each(connection, insert, inserts_);
  }

  std::size_t changes() const { return deletes_.size() + updates_.size() + inserts_.size(); }

 private:
  explicit RowMerge(std::span<const R> records)
      : records_(records), budget_(records.size() / kRowsPerMergedChange) {}

  // The records' positions in key order; false when a key repeats.
  bool order_by_key() {
    order_.resize(records_.size());
    for (std::size_t i = 0; i < order_.size(); ++i)
      order_[i] = i;
    const auto by_key = [&](std::size_t a, std::size_t b) {
      return detail::key_of(records_[a]) < detail::key_of(records_[b]);
    };
    if (!std::is_sorted(order_.begin(), order_.end(), by_key))
      std::sort(order_.begin(), order_.end(), by_key);
    const auto repeated = std::adjacent_find(order_.begin(), order_.end(), [&](auto a, auto b) {
      return detail::key_of(records_[a]) == detail::key_of(records_[b]);
    });
    return repeated == order_.end();
  }

  // One step of the stored rows against the records, both in key order. False as soon as the
  // merge would not pay or cannot be exact.
  Result<bool> walk_stored_rows(sqlite::Connection& connection) {
    static const std::string select = detail::select_in_key_order_sql<R>();
    VELTRANE_ASSIGN(auto stored, connection.prepare(select));
    std::size_t next = 0;  // in order_
    std::optional<KeyValue> previous;
    while (true) {
      VELTRANE_ASSIGN(const bool row, stored.step());
      if (!row) break;
      auto key = stored.read<detail::KeyCell<R>>(0);
      if (!key) return false;
      // The stored order must be the records' order, or the walk would pair the wrong rows.
      if (previous && !(*previous < *key)) return false;
      previous = KeyValue(*key);
      while (next < order_.size() && detail::key_of(records_[order_[next]]) < *key)
        inserts_.push_back(order_[next++]);
      if (next < order_.size() && detail::key_of(records_[order_[next]]) == *key) {
        const std::size_t position = order_[next++];
        const detail::CellMatch match = detail::match_row(stored, records_[position]);
        if (match == detail::CellMatch::unreadable) return false;
        if (match == detail::CellMatch::differs) updates_.push_back(position);
      } else {
        deletes_.push_back(*previous);
      }
      if (changes() > budget_) return false;
    }
    while (next < order_.size())
      inserts_.push_back(order_[next++]);
    return changes() <= budget_;
  }

  Status write_each(sqlite::Connection& connection, const std::string& sql,
                    const std::vector<std::size_t>& positions) const {
    if (positions.empty()) return Ok{};
    VELTRANE_ASSIGN(auto statement, connection.prepare(sql));
    for (const std::size_t position : positions) {
      VELTRANE_TRY(bind_record(statement, records_[position]));
      VELTRANE_TRY(statement.run());
      statement.reset();
    }
    return Ok{};
  }

  std::span<const R> records_;
  std::size_t budget_;
  std::vector<std::size_t> order_;
  std::vector<KeyValue> deletes_;
  std::vector<std::size_t> updates_;  // positions in records_
  std::vector<std::size_t> inserts_;
};

// Makes R's table hold exactly `records` within the refill: merged when few rows differ,
// otherwise emptied (its indexes made again at the commit) and every record inserted in list
// order.
template <StoredRecord R>
Status write_table_rows(TableRefill& refill, sqlite::Connection& connection,
                        std::span<const R> records) {
  VELTRANE_ASSIGN(auto merge, RowMerge<R>::plan(connection, records));
  if (merge) return merge->apply(connection);
  VELTRANE_TRY(refill.empty({TableTraits<R>::table}));
  static const std::string insert = insert_sql<R>();
  VELTRANE_ASSIGN(auto statement, connection.prepare(insert));
  for (const R& record : records) {
    VELTRANE_TRY(bind_record(statement, record));
    VELTRANE_TRY(statement.run());
    statement.reset();
  }
  return Ok{};
}

}  // namespace veltrane::storage
