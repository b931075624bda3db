#pragma once

// How a record is kept in a table of the cache, described once beside its JSON description: for
// each field, in the JSON description's order, the member, its column and the rule its cells are
// read by. The check below holds the two descriptions to the same members in the same order at
// compile time. From this one description come the table's column definitions, the column list
// of the SELECT, the INSERT and its binds, the reading of a row (into cells that stay where the
// statement holds them, or into a record) and the row's compact JSON form written from its cells.
// Internal to the storage module.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/app_error.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace veltrane::storage {

enum class Key { none, primary };

// One column: `column<&R::member>("name")`, with the table's key marked and, for cells that hold
// what their author liked, the lenient rule.
template <auto Member, sqlite::Rule kRule = sqlite::Rule::strict>
struct Column {
  using Owner = typename json::detail::MemberPointer<decltype(Member)>::owner;
  using Type = typename json::detail::MemberPointer<decltype(Member)>::type;
  static constexpr auto member = Member;
  static constexpr sqlite::Rule rule = kRule;
  std::string_view name;
  Key key = Key::none;
  std::string_view member_name = json::detail::member_name<Member>();
};

template <auto Member, sqlite::Rule rule = sqlite::Rule::strict>
constexpr Column<Member, rule> column(std::string_view name, Key key = Key::none) {
  return Column<Member, rule>{name, key};
}

// Specialise with `static constexpr std::string_view table` and `static constexpr std::tuple
// columns` (of `column<&R::member>(...)`), one for each field of the JSON description from the
// first, in its order. Fields after the last column are kept elsewhere by the store, each named
// in `static constexpr std::array kept_elsewhere` (of `json::detail::member_name<&R::member>()`).
template <class R>
struct TableTraits;

namespace detail {

template <class R>
using Columns = std::remove_const_t<decltype(TableTraits<R>::columns)>;

template <class R>
inline constexpr std::size_t kColumnCount = std::tuple_size_v<Columns<R>>;

template <class R, std::size_t I>
using ColumnAt = std::tuple_element_t<I, Columns<R>>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The value of a member as a row holds it: texts as views into the statement.
template <class T>
struct CellOf {
  using type = T;
};
template <>
struct CellOf<std::string> {
  using type = std::string_view;
};
template <>
struct CellOf<std::optional<std::string>> {
  using type = std::optional<std::string_view>;
};

template <class R, class Sequence>
struct CellTuple;
template <class R, std::size_t... I>
struct CellTuple<R, std::index_sequence<I...>> {
  using type = std::tuple<typename CellOf<typename ColumnAt<R, I>::Type>::type...>;
};

template <class R>
constexpr bool kept_elsewhere(std::string_view member) {
  if constexpr (requires { TableTraits<R>::kept_elsewhere; }) {
    for (std::string_view kept : TableTraits<R>::kept_elsewhere) {
      if (kept == member) return true;
    }
  }
  return false;
}

// The columns are the fields in order, and every field after them is one kept elsewhere: a field
// without its column cannot go unstored.
template <class R>
constexpr bool described_alike() {
  constexpr auto& fields = json::RecordTraits<R>::fields;
  if (kColumnCount < R >> fields.size()) return false;
  for (std::size_t i = kColumnCount<R>; i < fields.size(); ++i) {
    if (!kept_elsewhere<R>(fields[i].member)) return false;
  }
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((std::get<I>(TableTraits<R>::columns).member_name == fields[I].member) && ...);
  }
  (std::make_index_sequence<kColumnCount<R>>());
}

template <class T>
constexpr std::string_view sql_type() {
  if constexpr (IsOptional<T>::value) {
    return sql_type<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "TEXT";
  } else if constexpr (std::is_integral_v<T>) {
    return "INTEGER";  // booleans too, as 0 and 1
  } else {
    static_assert(std::is_floating_point_v<T>, "no column type for this member");
    return "REAL";
  }
}

template <class R, class Each>
constexpr void for_each_column(Each&& each) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (each(std::integral_constant<std::size_t, I>(), std::get<I>(TableTraits<R>::columns)), ...);
  }
  (std::make_index_sequence<kColumnCount<R>>());
}

// Stops at the first column whose result fails, and gives its error. The results are looked at,
// not kept: a row of cells is read often enough for a kept status per cell to show.
template <class R, class Each>
Status try_each_column(Each&& each) {
  std::optional<AppError> failure;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ([&] {
      auto done =
          each(std::integral_constant<std::size_t, I>(), std::get<I>(TableTraits<R>::columns));
      if (done) return true;
      failure.emplace(std::move(done).error());
      return false;
    }() &&
     ...);
  }
  (std::make_index_sequence<kColumnCount<R>>());
  if (failure) return unexpected(std::move(*failure));
  return Ok{};
}

Status bind_value(sqlite::Statement& statement, int index, const std::string& value);
Status bind_value(sqlite::Statement& statement, int index, const std::optional<std::string>& value);
Status bind_value(sqlite::Statement& statement, int index, bool value);
Status bind_value(sqlite::Statement& statement, int index, std::optional<bool> value);
Status bind_value(sqlite::Statement& statement, int index, std::int64_t value);
Status bind_value(sqlite::Statement& statement, int index, std::optional<std::int64_t> value);
Status bind_value(sqlite::Statement& statement, int index, double value);
Status bind_value(sqlite::Statement& statement, int index, std::optional<double> value);

// Copies a cell into its member, reusing the member's storage from an earlier row.
inline void assign(std::string& member, std::string_view cell) {
  member.assign(cell);
}
inline void assign(std::optional<std::string>& member, std::optional<std::string_view> cell) {
  if (!cell) {
    member.reset();
  } else if (member) {
    member->assign(*cell);
  } else {
    member.emplace(*cell);
  }
}
template <class T>
void assign(T& member, const T& cell) {
  member = cell;
}

// A cell's JSON text, as the record's own codec writes the member.
inline char* put_cell(char* at, std::string_view text) {
  return json::put_json_string(at, text);
}
inline char* put_cell(char* at, bool value) {
  return json::put_json_bool(at, value);
}
inline char* put_cell(char* at, double value) {
  return json::put_json_number(at, value);
}
template <class T>
requires std::is_integral_v<T>
char* put_cell(char* at, T value) {
  return std::to_chars(at, at + json::kNumberTextBytes, value).ptr;
}
template <class T>
char* put_cell(char* at, const std::optional<T>& value) {
  return value ? put_cell(at, *value) : json::put_json_text(at, "null");
}

// Room for a cell's JSON text; "null", the flags and any number fit in a number's room.
inline std::size_t cell_room(std::string_view text) {
  return json::json_string_bytes(text.size());
}
inline std::size_t cell_room(const std::optional<std::string_view>& text) {
  return text ? cell_room(*text) : json::kNumberTextBytes;
}
template <class T>
std::size_t cell_room(const T&) {
  return json::kNumberTextBytes;
}

}  // namespace detail

// A record type whose stored description agrees with its JSON description.
template <class R>
concept StoredRecord = json::Record<R> && requires {
  TableTraits<R>::table;
  TableTraits<R>::columns;
} && detail::described_alike<R>();

template <StoredRecord R>
constexpr std::size_t column_count() {
  return detail::kColumnCount<R>;
}

// "a, b, c": the columns in order, each after `prefix` (a table's alias and its dot).
template <StoredRecord R>
std::string column_list(std::string_view prefix = {}) {
  std::string list;
  detail::for_each_column<R>([&](auto index, const auto& column) {
    if (decltype(index)::value > 0) list += ", ";
    list.append(prefix).append(column.name);
  });
  return list;
}

// The definitions inside CREATE TABLE: each column's type, the key, and NOT NULL for a member
// that always has a value.
template <StoredRecord R>
std::string column_definitions() {
  std::string text;
  detail::for_each_column<R>([&](auto index, const auto& column) {
    using Type = typename std::remove_cvref_t<decltype(column)>::Type;
    if (decltype(index)::value > 0) text += ",\n  ";
    text.append(column.name).append(" ").append(detail::sql_type<Type>());
    if (column.key == Key::primary) {
      text += " PRIMARY KEY";
    } else if (!detail::IsOptional<Type>::value) {
      text += " NOT NULL";
    }
  });
  return text;
}

template <StoredRecord R>
std::string insert_sql() {
  std::string values;
  for (std::size_t i = 1; i <= detail::kColumnCount<R>; ++i)
    values.append(i > 1 ? ", ?" : "?").append(std::to_string(i));
  return "INSERT INTO " + std::string(TableTraits<R>::table) + " (" + column_list<R>() +
         ") VALUES (" + values + ")";
}

// Binds each column's member as parameter ?1, ?2, ... in column order.
template <StoredRecord R>
Status bind_record(sqlite::Statement& insert, const R& record) {
  return detail::try_each_column<R>([&](auto index, const auto& column) -> Status {
    return detail::bind_value(insert, static_cast<int>(decltype(index)::value) + 1,
                              record.*(std::remove_cvref_t<decltype(column)>::member));
  });
}

// One row's values where the statement holds them, valid until its next step: the filters and
// the reply read them there, and only a record copies them.
template <StoredRecord R>
class Cells {
 public:
  using Values =
      typename detail::CellTuple<R, std::make_index_sequence<detail::kColumnCount<R>>>::type;

  template <auto Member>
  const auto& get() const {
    constexpr std::size_t kIndex = index_of<Member>();
    static_assert(kIndex < detail::kColumnCount<R>, "the member is not kept in a column");
    return std::get<kIndex>(values);
  }

  Values values;

 private:
  template <auto Member>
  static constexpr std::size_t index_of() {
    std::size_t found = detail::kColumnCount<R>;
    detail::for_each_column<R>([&](auto index, const auto& column) {
      if (column.member_name == json::detail::member_name<Member>()) found = decltype(index)::value;
    });
    return found;
  }
};

// Reads the row's cells from column 0 on, each under its column's rule; the first failed read is
// the error.
template <StoredRecord R>
Status read_cells(const sqlite::Statement& row, Cells<R>& cells) {
  return detail::try_each_column<R>([&](auto index, const auto& column) -> sqlite::Status {
    using C = std::remove_cvref_t<decltype(column)>;
    constexpr std::size_t I = decltype(index)::value;
    using Cell = std::tuple_element_t<I, typename Cells<R>::Values>;
    auto& cell = std::get<I>(cells.values);
    if constexpr (C::rule == sqlite::Rule::lenient) {
      cell = row.read<Cell, sqlite::Rule::lenient>(static_cast<int>(I));
    } else {
      auto value = row.read<Cell>(static_cast<int>(I));
      if (!value) return unexpected(std::move(value).error());
      cell = *value;
    }
    return Ok{};
  });
}

// Copies the cells into the record's members, reusing their storage.
template <StoredRecord R>
void copy_cells(const Cells<R>& cells, R& record) {
  detail::for_each_column<R>([&](auto index, const auto& column) {
    detail::assign(record.*(std::remove_cvref_t<decltype(column)>::member),
                   std::get<decltype(index)::value>(cells.values));
  });
}

template <StoredRecord R>
Status read_record(const sqlite::Statement& row, R& record) {
  Cells<R> cells;
  VELTRANE_TRY(read_cells(row, cells));
  copy_cells(cells, record);
  return Ok{};
}

// Room for everything put_json writes of these cells.
template <StoredRecord R>
std::size_t json_room(const Cells<R>& cells) {
  std::size_t room = 1 + json::field_prefixes_bytes<R>();  // and the closing brace
  detail::for_each_column<R>([&](auto index, const auto&) {
    room += detail::cell_room(std::get<decltype(index)::value>(cells.values));
  });
  return room;
}

// The record's compact JSON object, as write_json writes it, straight from its cells: the keys
// come from the JSON description. Every field must be a column.
template <StoredRecord R>
char* put_json(char* at, const Cells<R>& cells) {
  static_assert(detail::kColumnCount<R> == json::RecordTraits<R>::fields.size(),
                "a field kept outside the table cannot be written from the row");
  detail::for_each_column<R>([&](auto index, const auto&) {
    constexpr std::size_t I = decltype(index)::value;
    at = json::put_field_prefix<R, I>(at);
    at = detail::put_cell(at, std::get<I>(cells.values));
  });
  *at++ = '}';
  return at;
}

}  // namespace veltrane::storage
