// The reservations of the files that running exports write.

#include "core/export_targets.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_folder.hpp"

namespace veltrane {
namespace {

// Reservations live as long as the objects that reserve returns, so this test steers who holds
// what by keeping or resetting them.
TEST(ExportTargets, AJobTakesItsOwnPathsAgainAndNoOtherHolderDoes) {
  const ExportTargets targets;
  auto command = targets.reserve({"/out/flows.csv", "/out/flows.metadata.json"}, "job-1");
  ASSERT_TRUE(command);
  const struct {
    const char* why;
    std::vector<std::filesystem::path> paths;
    std::string_view holder;
    bool granted;
  } cases[] = {
      {"the same job, another spelling", {"/out/./flows.csv"}, "job-1", true},
      {"another job", {"/out/flows.csv"}, "job-2", false},
      {"no holder", {"/out/flows.csv"}, "", false},
      {"another job, one path shared",
       {"/out/other.csv", "/out/flows.metadata.json"},
       "job-2",
       false},
      {"another job, no path shared", {"/out/other.csv"}, "job-2", true},
  };
  for (const auto& c : cases) {
    // The reservation granted here is a temporary that ends with this statement, so no row holds
    // paths against a later one; only command stays in force.
    EXPECT_EQ(targets.reserve(c.paths, c.holder).has_value(), c.granted) << c.why;
  }
  // A path is free once every reservation of its holder has ended.
  std::optional<ExportTargets::Reservation> writer = targets.reserve({"/out/flows.csv"}, "job-1");
  ASSERT_TRUE(writer);
  // job-1 held flows.csv twice, through command and writer. Ending command frees the metadata
  // path, which it alone held, but flows.csv stays taken until writer ends too.
  command.reset();
  EXPECT_FALSE(targets.reserve({"/out/flows.csv"}, "job-2"));
  EXPECT_TRUE(targets.reserve({"/out/flows.metadata.json"}, "job-2"));
  writer.reset();
  EXPECT_TRUE(targets.reserve({"/out/flows.csv"}, "job-2"));
  // Without a holder, nothing is shared, not even with another empty holder.
  const auto plain = targets.reserve({"/out/plain.csv"});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(targets.reserve({"/out/plain.csv"}));
}

TEST(ExportTargets, EverySpellingOfOneFileIsTheSameTarget) {
  const test_support::TempFolder folder;
  const std::filesystem::path real = folder.path() / "real";
  std::filesystem::create_directories(real / "sub");
  // From here on link/x and real/x name the same file, which comparing the path texts alone would
  // miss.
  std::filesystem::create_directory_symlink(real, folder.path() / "link");
  const ExportTargets targets;
  // Neither file exists, nor does the folder "new", so the spellings below must be matched without
  // the target being there: link/new/c.csv has to resolve through the link and then carry on past
  // the missing part.
  const auto first = targets.reserve({real / "b.csv", real / "new" / "c.csv"}, "job-1");
  ASSERT_TRUE(first);
  const std::string base = folder.path().string();
  const std::string spellings[] = {
      base + "/link/b.csv",        base + "/real/./b.csv",      base + "/real//b.csv",
      base + "/real/sub/../b.csv", base + "/link/sub/../b.csv", base + "/link/new/c.csv",
      base + "/link/./new//c.csv",
  };
  for (const std::string& spelling : spellings) {
    EXPECT_FALSE(targets.reserve({spelling}, "job-2")) << spelling;
  }
  // Another name in the same real folder is free.
  EXPECT_TRUE(targets.reserve({base + "/link/other.csv"}, "job-2"));
}

}  // namespace
}  // namespace veltrane
