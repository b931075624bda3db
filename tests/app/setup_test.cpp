#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "storage/cache_database.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::app {
namespace {

// Points the application-data folder at a temporary one for the test's lifetime.
class DataHome {
 public:
  explicit DataHome(const std::filesystem::path& path) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~DataHome() {
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(Setup, AFreshDataFolderGetsTheCacheButNoHydatFolder) {
  test_support::TempFolder home("veltrane-setup");
  DataHome data_home(home.path());
  auto state = setup_app_state({});
  ASSERT_TRUE(state) << state.error();
  const auto folder = home.path() / "ca.veltrane.app";
  EXPECT_EQ(state->cache_db_path, folder / "veltrane-cache.sqlite3");
  EXPECT_TRUE(std::filesystem::is_regular_file(state->cache_db_path));
  EXPECT_EQ(state->hydat_dir, folder / "hydat");
  EXPECT_FALSE(std::filesystem::exists(state->hydat_dir));
  ASSERT_TRUE(state->http_client);
  EXPECT_FALSE(state->cancelled_jobs->contains("any"));
  // Its reads keep their connections, for this state alone.
  ASSERT_TRUE(state->cache_readers);
  EXPECT_EQ(storage::cache_file(*state).readers, state->cache_readers);
  // A later start opens the same cache unchanged, with connections of its own.
  auto again = setup_app_state({});
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(again->cache_readers, state->cache_readers);
}

TEST(Setup, ACachePathThatIsAFolderFailsWithTheDatabaseError) {
  test_support::TempFolder home("veltrane-setup");
  std::filesystem::create_directories(home.path() / "ca.veltrane.app" / "veltrane-cache.sqlite3");
  DataHome data_home(home.path());
  auto state = setup_app_state({});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().rfind("database operation failed: ", 0), 0u) << state.error();
}

TEST(Setup, ARelativeDataHomeIsIgnored) {
  DataHome data_home("relative/path");
  auto folder = application_data_dir();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "ca.veltrane.app");
}

}  // namespace
}  // namespace veltrane::app
