// Boundary files past their size limits are refused before they are read, with the limit named.

#include "boundary/limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "boundary/geopackage_fixture.hpp"
#include "boundary/loading.hpp"
#include "boundary/shapefile_fixture.hpp"
#include "core/replies.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using veltrane::test_support::TempFolder;

// Turns either result into one string, so a case can state a reply or an error in the same field.
std::string outcome(const fs::path& path, const BoundaryLimits& limits = kBoundaryLimits) {
  auto boundary = load_boundary_file(path, limits);
  return boundary ? *boundary_reply_text(*boundary) : boundary.error().message();
}

// The corners run clockwise, the direction the shapefile format gives to outer rings.
const Ring kSquare = {{-76, 45}, {-76, 46}, {-75, 46}, {-75, 45}, {-76, 45}};
constexpr const char* kPolygon =
    R"({"type":"Polygon","coordinates":[[[-76,45],[-76,46],[-75,46],[-75,45],[-76,45]]]})";

// Exactly `size` bytes of valid GeoJSON: the polygon, padded with spaces.
std::string geojson_of_size(std::size_t size) {
  // The polygon takes 81 bytes, so a size of 200 adds 119 spaces, which JSON allows after a value.
  // A smaller size than 81 would cut the polygon itself.
  std::string text = kPolygon;
  text.resize(size, ' ');
  return text;
}

// Limits low enough to pass with a few bytes; the remaining ones keep their usual values.
BoundaryLimits small_limits() {
  BoundaryLimits limits = kBoundaryLimits;
  limits.max_geojson_bytes = 200;
  limits.max_shapefile_bytes = 300;
  limits.max_prj_bytes = 100;
  limits.max_geopackage_geometry_bytes = 200;
  return limits;
}

// Starts with a space because it is joined straight onto the sentence that names the limit. The
// .prj error does not carry it.
constexpr const char* kSimplify =
    " Simplify the boundary (fewer vertices) or export only the watershed, and try again.";

TEST(BoundaryFileSize, RefusesFilesPastTheirLimitBeforeReadingThem) {
  const std::string shp = shp_file(5, {polygon_content(5, {kSquare})});
  // The padding below is 301 - shp.size(), an unsigned number that would wrap round to a huge one
  // if the file were already past 301 bytes.
  ASSERT_LE(shp.size(), 300u);
  // Sizes at the limit must pass and sizes one byte over must fail: GeoJSON at 200 and 201, .shx
  // at 300 and 301. The .DBF case also shows that a companion with its extension in capitals is
  // found and measured.
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // the first is loaded
    std::string expected;  // a prefix of the reply, or the whole error with {} for the folder
  } cases[] = {
      {"GeoJSON at its limit", {{"basin.geojson", geojson_of_size(200)}}, "{\"name\":\"basin\""},
      {"GeoJSON past its limit",
       {{"basin.geojson", geojson_of_size(201)}},
       "invalid input: Boundary file '{}/basin.geojson' is larger than the limit "
       "of 200 bytes." +
           std::string(kSimplify)},
      {"a shapefile within its limits",
       {{"basin.shp", shp}, {"basin.shx", std::string(300, 'x')}, {"basin.dbf", "x"}},
       "{\"name\":\"basin\""},
      {"a .shp past its limit",
       {{"basin.shp", shp + std::string(301 - shp.size(), '\0')}},
       "invalid input: Boundary file '{}/basin.shp' is larger than the limit "
       "of 300 bytes." +
           std::string(kSimplify)},
      {"a .shx past its limit",
       {{"basin.shp", shp}, {"basin.shx", std::string(301, 'x')}},
       "invalid input: Boundary file '{}/basin.shx' is larger than the limit "
       "of 300 bytes." +
           std::string(kSimplify)},
      {"a .DBF past its limit",
       {{"basin.shp", shp}, {"basin.DBF", std::string(400, 'x')}},
       "invalid input: Boundary file '{}/basin.DBF' is larger than the limit "
       "of 300 bytes." +
           std::string(kSimplify)},
      {"a .prj past its limit",
       {{"basin.shp", shp}, {"basin.prj", std::string(101, ' ')}},
       "invalid input: Could not read shapefile projection '{}/basin.prj': the file is larger "
       "than 100 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    for (const auto& [name, bytes] : c.files)
      folder.write(name, bytes);
    std::string expected = c.expected;
    // The temporary folder is known only now, so its path replaces the placeholder here. A reply
    // prefix contains no {} and stays as it is.
    if (const auto at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, folder.path().string());
    }
    const std::string got = outcome(folder.path() / c.files.front().first, small_limits());
    // A reply is JSON and starts with a brace, while an error starts with words; that decides
    // between comparing a prefix and the whole text.
    if (expected.starts_with("{")) {
      EXPECT_TRUE(got.starts_with(expected)) << got;
    } else {
      EXPECT_EQ(got, expected);
    }
  }
}

// Sparse files cost no disk, so the real limits are tested at their real sizes.
TEST(BoundaryFileSize, TheStatedLimitsRefuseLargeSparseFiles) {
  // Two of the sizes are a single byte past their limit, and the 522 MiB one is far past it.
  const struct {
    const char* name;
    std::uint64_t size;
    std::string limit;
  } cases[] = {
      {"large.geojson", 522 * kMiB, "64 MiB"},
      {"large.json", 64 * kMiB + 1, "64 MiB"},
      {"large.shp", 32 * kMiB + 1, "32 MiB"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.write(c.name, "");
    // Growing the file fills it with zero bytes, which are neither GeoJSON nor a shapefile, so an
    // error about size shows that the size was looked at first.
    fs::resize_file(path, c.size);
    EXPECT_EQ(outcome(path), "invalid input: Boundary file '" + path.string() +
                                 "' is larger than the limit of " + c.limit + "." + kSimplify);
  }
}

// A GeoPackage's geometry counts over every row of every table, whatever the file's size.
TEST(BoundaryContentSize, RefusesGeoPackagesPastTheirGeometryLimit) {
  const Points square = {{-76, 45}, {-75, 45}, {-75, 46}, {-76, 45}};
  const std::string blob = gpkg_blob(wkb_polygon(3, {square}));
  // The blob is 117 bytes: a 40-byte header, 13 bytes of WKB type and counts, and four points of
  // 16. One fits in 200, two make 234 and do not; the cases rest on this.
  ASSERT_LT(blob.size(), 200u);
  ASSERT_GT(2 * blob.size(), 200u);
  const std::string too_much_geometry =
      "invalid input: The GeoPackage holds more geometry than the limit of 200 bytes." +
      std::string(kSimplify);
  const struct {
    const char* label;
    std::string file;
    std::function<void(const fs::path&)> write;
    std::string expected;  // a prefix of the reply, or the whole error
  } cases[] = {
      {"a GeoPackage within its limit", "basin.gpkg",
       [&](const fs::path& path) {
         write_geopackage(path, {{"basin", 4326, {blob}}});
       },
       "{\"name\":\"basin\""},
      {"one geometry past the limit", "basin.gpkg",
       [&](const fs::path& path) {
         // The zeros come after the complete polygon, so it is the stored length of the blob, 317
         // bytes, that passes the limit.
         write_geopackage(path, {{"basin", 4326, {blob + std::string(200, '\0')}}});
       },
       too_much_geometry},
      {"two tables past the limit together", "basin.gpkg",
       [&](const fs::path& path) {
         // Each table alone would fit, so only a sum carried from one table to the next can refuse
         // this file.
         write_geopackage(path, {{"a", 4326, {blob}}, {"b", 4326, {blob}}});
       },
       too_much_geometry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const fs::path path = folder.path() / c.file;
    c.write(path);
    const std::string got = outcome(path, small_limits());
    if (c.expected.starts_with("{")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// The largest real watershed outline, 1.5 million vertices in Canada Atlas Lambert, loads within
// the limits, across threads as it comes.
TEST(BoundaryFileSize, TheLargestRealWatershedLoads) {
  // Counts the closing vertex as well. At 16 bytes each the points take 24,000,000 bytes, about 23
  // MiB, which is below the 32 MiB limit for a .shp.
  constexpr int kVertices = 1'500'000;
  Ring ring;
  ring.reserve(kVertices);
  for (int i = 0; i < kVertices - 1; ++i) {
    // The minus sign makes the circle run clockwise, as an outer ring must. The loop stops one
    // step short of a full turn.
    const double angle = -6.283185307179586 * i / (kVertices - 1);
    ring.emplace_back(750000 + 50000 * std::cos(angle), 150000 + 50000 * std::sin(angle));
  }
  // A copy of the first point closes the ring exactly, which a sine and cosine worked out at the
  // full turn might not.
  ring.push_back(ring.front());
  TempFolder folder;
  // Must be written before the load, which needs it to turn the metres of the ring into degrees.
  folder.write("basin.prj",
               R"(PROJCS["NAD83 / Canada Atlas Lambert",GEOGCS["NAD83",DATUM["North_American_)"
               R"(Datum_1983",SPHEROID["GRS 1980",6378137,298.257222101]],PRIMEM["Greenwich",0],)"
               R"(UNIT["degree",0.0174532925199433]],PROJECTION["Lambert_Conformal_Conic_2SP"],)"
               R"(PARAMETER["standard_parallel_1",49],PARAMETER["standard_parallel_2",77],)"
               R"(PARAMETER["latitude_of_origin",49],PARAMETER["central_meridian",-95],)"
               R"(PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1],)"
               R"(AUTHORITY["EPSG","3978"]])");
  auto boundary =
      load_boundary_file(folder.write("basin.shp", shp_file(5, {polygon_content(5, {ring})})));
  ASSERT_TRUE(boundary) << boundary.error().message();
  auto reply = boundary_reply_text(*boundary);
  ASSERT_TRUE(reply) << reply.error().message();
  // At least 30 characters per vertex, 45,000,000 in all, so the outline cannot have been thinned
  // on the way.
  EXPECT_GT(reply->size(), std::size_t{kVertices} * 30);
  // A coarse check of the west bound, enough to show that the result is in degrees and in the
  // right place.
  EXPECT_NEAR(boundary->fields.bbox[0], -85.3, 0.5);
}

TEST(ReadUtf8File, StopsReadingAtItsLimitWhenTheFileHasNoSize) {
  // The kernel's own files report a size of 0 and hold more.
  auto text = read_utf8_file("/proc/self/maps", 100);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "file operation failed: the file is larger than 100 bytes");

  TempFolder folder;
  // A file of exactly the limit is read whole, and the same file is refused once the limit is one
  // byte lower.
  const fs::path exact = folder.write("exact.json", std::string(100, 'a'));
  auto whole = read_utf8_file(exact, 100);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, std::string(100, 'a'));
  EXPECT_EQ(read_utf8_file(exact, 99).error().message(),
            "file operation failed: the file is larger than 99 bytes");
}

}  // namespace
}  // namespace veltrane::boundary
