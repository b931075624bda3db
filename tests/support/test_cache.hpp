#pragma once

// A cache database in a fresh temporary folder, with the schema made as at start-up, and a few
// raw SQL helpers for setting up and reading back rows behind the stores' backs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/cache_database.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::test_support {

class TestCache {
 public:
  TestCache() : path_(folder_.path() / "data" / std::string(storage::kCacheFileName)) {
    if (auto opened = storage::open_cache(path_); !opened)
      ADD_FAILURE() << opened.error().message();
  }

  const std::filesystem::path& path() const { return path_; }
  const TempFolder& folder() const { return folder_; }

  void exec(const std::string& sql) const {
    auto connection = storage::connect_cache(path_);
    ASSERT_TRUE(connection) << connection.error().message();
    auto done = connection->exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  // Every row of a query, its cells as text ("NULL" for NULL) joined by "|".
  std::vector<std::string> rows(const std::string& sql) const {
    std::vector<std::string> result;
    auto connection = storage::connect_cache(path_);
    if (!connection) {
      ADD_FAILURE() << connection.error().message();
      return result;
    }
    auto statement = connection->prepare(sql);
    if (!statement) {
      ADD_FAILURE() << sql << ": " << statement.error().message;
      return result;
    }
    while (true) {
      auto more = statement->step();
      if (!more || !*more) break;
      std::string row;
      for (int i = 0; i < statement->column_count(); ++i) {
        if (i > 0) row += '|';
        row += cell(*statement, i);
      }
      result.push_back(row);
    }
    return result;
  }

 private:
  static std::string cell(const sqlite::Statement& statement, int i) {
    switch (statement.column_type(i)) {
      case sqlite::ColumnType::null:
        return "NULL";
      case sqlite::ColumnType::integer:
        return std::to_string(statement.column_int64(i).value());
      case sqlite::ColumnType::real:
        return std::to_string(statement.column_double(i).value());
      case sqlite::ColumnType::blob:
        return "BLOB";
      case sqlite::ColumnType::text:
        break;
    }
    auto text = statement.column_text(i);
    return text ? *text : "?";
  }

  TempFolder folder_;
  std::filesystem::path path_;
};

}  // namespace veltrane::test_support
