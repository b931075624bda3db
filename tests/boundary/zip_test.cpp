#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "boundary/boundary.hpp"
#include "boundary/shapefile_fixture.hpp"
#include "boundary/zip_fixture.hpp"
#include "core/replies.hpp"
#include "platform/zip/zip_extract.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using veltrane::test_support::TempFolder;

TEST(EnclosedName, KeepsNamesInsideTheFolder) {
  const struct {
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"a/b.shp", "a/b.shp"},
      {"a\\b.shp", "a/b.shp"},
      {"./a/./b.shp", "a/b.shp"},
      {"a/../b.shp", "b.shp"},
      {"/abs/a.shp", "abs/a.shp"},
      {"C:\\data\\a.shp", "data/a.shp"},
      {"c:/a.shp", "a.shp"},
      {"../a.shp", std::nullopt},
      {"a/../../a.shp", std::nullopt},
      {std::string("a\0b.shp", 7), std::nullopt},
      {"./", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto name = zip::enclosed_name(c.name);
    EXPECT_EQ(name ? std::optional(name->string()) : std::nullopt, c.expected) << c.name;
  }
}

const Ring kSquare = {{-76, 45}, {-76, 46}, {-75, 46}, {-75, 45}, {-76, 45}};
const std::string kShp = shp_file(5, {polygon_content(5, {kSquare})});
constexpr const char* kGeographicPrj =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";
const std::string kReply =
    R"x({"name":"basin","sourceFormat":"Shapefile (zip)","featureCount":1,"geojson":{"features":[)x"
    R"({"geometry":{"coordinates":[[[-76.0,45.0],[-76.0,46.0],[-75.0,46.0],[-75.0,45.0],)"
    R"([-76.0,45.0]]],"type":"Polygon"},"properties":null,"type":"Feature"}],)"
    R"("type":"FeatureCollection"},"bbox":[-76.0,45.0,-75.0,46.0]})";
constexpr const char* kNoShp = "invalid input: The zip archive does not contain a .shp file.";
constexpr const char* kTwoShp =
    "invalid input: The zip archive contains multiple .shp files. Upload a single-layer archive.";

// Entries left behind by a load in the temporary folder the test points the load at.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(ZippedShapefile, ReadsTheOneShpOfTheArchive) {
  const struct {
    const char* label;
    ZipEntries entries;
    std::string expected;
  } cases[] = {
      {"nested folders with companions",
       {{"data/", ""},
        {"data/in/", ""},
        {"data/in/basin.shp", kShp},
        {"data/in/basin.prj", kGeographicPrj},
        {"data/in/basin.dbf", "x"}},
       kReply},
      {"upper-case names", {{"BASIN.SHP", kShp}, {"BASIN.PRJ", kGeographicPrj}}, kReply},
      {"an absolute name is extracted below the folder", {{"/abs/basin.shp", kShp}}, kReply},
      {"a drive letter is dropped", {{"C:\\gis\\basin.shp", kShp}}, kReply},
      {"a name climbing out is skipped", {{"../escaped-basin.shp", kShp}}, kNoShp},
      {"no shapefile", {{"readme.txt", "hello"}}, kNoShp},
      {"two shapefiles", {{"a.shp", kShp}, {"__MACOSX/._a.shp", kShp}}, kTwoShp},
      {"a later entry replaces an earlier one", {{"a.shp", "junk"}, {"a.shp", kShp}}, kReply},
  };
  TempFolder files;
  TempFolder temporary;
  ASSERT_EQ(setenv("TMPDIR", temporary.path().c_str(), 1), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = files.path() / "basin.zip";
    write_zip(zip, c.entries);
    auto boundary = load_boundary_file(zip);
    EXPECT_EQ(boundary ? reply_text(*boundary) : boundary.error().message(), c.expected);
    EXPECT_EQ(leftovers(temporary.path()), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists(files.path() / "escaped-basin.shp"));
  unsetenv("TMPDIR");
}

TEST(ZippedShapefile, ExtractsRegularFilesOfOurOwnMode) {
  TempFolder files, target;
  const fs::path zip = files.path() / "modes.zip";
  write_zip(zip, {{"dir/", ""}, {"dir/a.shp", kShp}});
  ASSERT_TRUE(zip::extract_zip(zip, target.path()));
  struct stat info {};
  ASSERT_EQ(lstat((target.path() / "dir/a.shp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ZippedShapefile, RefusesWhatIsNoArchive) {
  TempFolder files;
  const fs::path missing = files.path() / "missing.zip";
  EXPECT_EQ(load_boundary_file(missing).error().message(),
            "file operation failed: No such file or directory");
  auto broken = load_boundary_file(files.write("broken.zip", "this is no zip"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is<ArchiveError>()) << broken.error().message();
}

}  // namespace
}  // namespace veltrane::boundary
