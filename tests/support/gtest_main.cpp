// The test executables' main: GoogleTest's own, except that a filter that picks no case fails, so
// that a mistyped GTEST_FILTER is never taken for a pass.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// GoogleTest deals the cases a filter picks out to the shards in turn, the first to shard 0: that
// shard runs none only when the filter picks none, while any other may rightly run none.
bool first_shard() {
  const char* index = std::getenv("GTEST_SHARD_INDEX");
  return index == nullptr || std::string(index) == "0";
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int outcome = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) return outcome;
  const std::string filter = GTEST_FLAG_GET(filter);
  if (filter != "*" && first_shard() &&
      testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::cerr << "no case matches the filter '" << filter << "'\n";
    return 1;
  }
  return outcome;
}
