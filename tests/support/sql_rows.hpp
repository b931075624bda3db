#pragma once

// Reading rows back behind the stores' backs, as text a test compares at a glance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sqlite/sqlite.hpp"

namespace veltrane::test_support {

// A cell as text: "NULL" for NULL, "BLOB" for a blob, numbers as std::to_string writes them.
inline std::string cell_text(const sqlite::Statement& statement, int i) {
  switch (statement.column_type(i)) {
    case sqlite::ColumnType::null:
      return "NULL";
    case sqlite::ColumnType::integer:
      return std::to_string(statement.read<std::int64_t>(i).value());
    case sqlite::ColumnType::real:
      return std::to_string(statement.read<double>(i).value());
    case sqlite::ColumnType::blob:
      return "BLOB";
    case sqlite::ColumnType::text:
      break;
  }
  auto text = statement.read<std::string>(i);
  return text ? *text : "?";
}

// Every row of a query, its cells joined by "|".
inline std::vector<std::string> rows(sqlite::Connection& connection, const std::string& sql) {
  std::vector<std::string> result;
  auto statement = connection.prepare(sql);
  if (!statement) {
    ADD_FAILURE() << sql << ": " << statement.error().message;
    return result;
  }
  while (true) {
    auto more = statement->step();
    if (!more) ADD_FAILURE() << sql << ": " << more.error().message;
    if (!more || !*more) break;
    std::string row;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) row += '|';
      row += cell_text(*statement, i);
    }
    result.push_back(row);
  }
  return result;
}

}  // namespace veltrane::test_support
