/*
 * Checks how disk_room turns a count of free bytes into usable room and into the wording of its
 * two messages. The free space comes from a FreeSpaceReader, so most cases feed in chosen numbers
 * or record the folder asked, and the last ones query the real file system.
 */
#include "core/disk_space.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

FreeSpaceReader fixed_free(std::uint64_t bytes) {
  return [bytes](const fs::path&) -> Result<std::uint64_t> { return bytes; };
}

TEST(DiskRoom, KeepsTheMarginFreeAndSaysWhatIsMissing) {
  struct Case {
    std::uint64_t free;
    std::uint64_t bytes;  // that do not fit
    std::uint64_t usable;
    std::string shortfall;
    std::string overflow;
  };
  // Usable is free less the margin, never below 0. The need is bytes plus margin rounded up to
  // whole MB, and the free space is rounded down: with 2,000,000 bytes above the margin, one byte
  // too many reads as 70 MB against 69. In the last row that sum would pass 64 bits, and the text
  // must show the largest value instead of a wrapped one.
  const std::vector<Case> cases = {
      {0, 1, 0, "it needs 68 MB and 0 MB are free", "it needs more than the 0 MB free"},
      {kDiskMargin - 1, 1, 0, "it needs 68 MB and 67 MB are free",
       "it needs more than the 67 MB free"},
      {kDiskMargin, 1, 0, "it needs 68 MB and 67 MB are free", "it needs more than the 67 MB free"},
      {kDiskMargin + 2'000'000, 2'000'001, 2'000'000, "it needs 70 MB and 69 MB are free",
       "it needs more than the 69 MB free"},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX - kDiskMargin,
       "it needs 18446744073710 MB and 18446744073709 MB are free",
       "it needs more than the 18446744073709 MB free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    const auto room = disk_room(fixed_free(c.free), "/anywhere");
    ASSERT_TRUE(room) << room.error().message();
    EXPECT_EQ(room->free, c.free);
    EXPECT_EQ(room->usable, c.usable);
    EXPECT_EQ(room->shortfall(c.bytes), c.shortfall);
    EXPECT_EQ(room->overflow(), c.overflow);
  }
}

TEST(DiskRoom, AsksTheFolderOrTheWorkingOneAndPassesAFailureOn) {
  std::vector<fs::path> asked;
  const FreeSpaceReader recording = [&asked](const fs::path& folder) -> Result<std::uint64_t> {
    asked.push_back(folder);
    return std::uint64_t{0};
  };
  ASSERT_TRUE(disk_room(recording, "/data/hydat"));
  // An empty folder is asked for as ".", since a bare file name has no parent path to query.
  ASSERT_TRUE(disk_room(recording, ""));
  EXPECT_EQ(asked, (std::vector<fs::path>{"/data/hydat", "."}));

  const test_support::TempFolder folder;
  EXPECT_TRUE(system_free_space(folder.path()));
  const auto missing = disk_room(system_free_space, folder.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<IoError>()) << missing.error().message();
}

}  // namespace
}  // namespace veltrane
