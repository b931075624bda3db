// The committed page files are what the tool writes from today's descriptions.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "page-types/page_types.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::tools {
namespace {

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// The differences of two files as `diff -u` lists them.
std::string unified_diff(const std::string& before, const std::string& after) {
  const std::string command = "diff -u " + quoted(before) + " " + quoted(after);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "(diff could not run)";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  return out;
}

// Each committed file, of all the tool writes, is what it writes from today's descriptions.
TEST(PageTypes, CommittedFileIsWhatTheToolWrites) {
  test_support::TempFolder folder("page-types");
  const std::string command =
      quoted(VELTRANE_PAGE_TYPES_PROGRAM) + " " + quoted(folder.path().string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  for (const GeneratedFile& file : generated_files()) {
    const std::string generated = (folder.path() / file.path).string();
    const std::string committed = (std::filesystem::path(VELTRANE_REPOSITORY) / file.path).string();
    // Only the differences are shown: a whole file is too long to read in a failure.
    EXPECT_TRUE(test_support::read_file(generated) == test_support::read_file(committed))
        << file.path << " is out of date; regenerate it with "
        << "`cmake --build build --target page_types_file`:\n"
        << unified_diff(committed, generated);
  }
}

TEST(PageTypes, StartsWithTheLineThatSaysItIsGenerated) {
  auto text = page_types_text();
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(
      text->rfind("// Generated from the back end's record descriptions by tools/page-types", 0),
      0u);
  EXPECT_NE(text->find("--target page_types_file"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::tools
