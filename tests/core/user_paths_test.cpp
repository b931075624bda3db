/*
 * Checks that a path with a NUL anywhere is refused and that other paths pass, even an empty one.
 */
#include "core/user_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(CheckUserPath, RefusesEveryPathHoldingNul) {
  using namespace std::string_literals;
  // The `s` suffix keeps the characters after a NUL; a plain literal would end there, leaving
  // "/x/victim.txt" in the second case.
  const std::string refused[] = {"\0"s, "/x/victim.txt\0.csv"s, "\0/x/a.csv"s, "/x/a.csv\0"s};
  for (const std::string& path : refused) {
    const Status checked = check_user_path(path);
    ASSERT_FALSE(checked) << path.size();
    EXPECT_TRUE(checked.error().is<AppError::InvalidInput>());
    EXPECT_EQ(checked.error().message(),
              "invalid input: the path must not contain a NUL character");
  }
  for (const char* path : {"", "/x/flows.csv", "relative/Débit 2024.CSV", "/x/a\\b.csv"}) {
    EXPECT_TRUE(check_user_path(path)) << path;
  }
}

}  // namespace
}  // namespace veltrane
