#pragma once

// Makes the statement limit of foreign databases short for one test, so that an endless query
// ends quickly, and puts the product's limit back afterwards.

#include <chrono>

#include "platform/sqlite/sqlite.hpp"

namespace veltrane::test_support {

// Short enough that an endless view stops at once, long enough that a plain statement on a busy
// machine is never cut off.
inline constexpr std::chrono::milliseconds kShortForeignLimit{200};

class ShortForeignLimit {
 public:
  explicit ShortForeignLimit(std::chrono::milliseconds limit = kShortForeignLimit)
      : previous_(sqlite::foreign_statement_limit()) {
    sqlite::set_foreign_statement_limit(limit);
  }
  ~ShortForeignLimit() { sqlite::set_foreign_statement_limit(previous_); }
  ShortForeignLimit(const ShortForeignLimit&) = delete;
  ShortForeignLimit& operator=(const ShortForeignLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace veltrane::test_support
