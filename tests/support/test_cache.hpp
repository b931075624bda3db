#pragma once

// A cache database in a fresh temporary folder, with the schema made as at start-up, and a few
// raw SQL helpers for setting up and reading back rows behind the stores' backs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/cache_database.hpp"
#include "support/sql_rows.hpp"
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
    auto connection = storage::connect_cache(path_);
    if (!connection) {
      ADD_FAILURE() << connection.error().message();
      return {};
    }
    return test_support::rows(*connection, sql);
  }

 private:
  TempFolder folder_;
  std::filesystem::path path_;
};

}  // namespace veltrane::test_support
