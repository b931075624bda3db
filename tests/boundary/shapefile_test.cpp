/*
 * Loads shapefiles from disk and compares the resulting boundary, as reply text or bounds, or the
 * error message with what is expected. The fixture packs the bytes, a temporary folder holds them,
 * and most tables then go through one load that returns either text as a plain string. Companion
 * files are looked up beside the .shp, so a .shx or .prj has to be in the folder before the load
 * starts. The last test leaves loading aside and searches a folder tree for its single .shp.
 */
#include "boundary/shapefile.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boundary/loading.hpp"
#include "boundary/shapefile_fixture.hpp"
#include "core/replies.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using veltrane::test_support::TempFolder;

// Clockwise squares are outer rings; the reversed square inside is a hole.
const Ring kOuter = {{-76, 45}, {-76, 46}, {-75, 46}, {-75, 45}, {-76, 45}};
// Goes east and then north, so counter-clockwise: its signed area is +0.125, where kOuter's is -1.
// The sign is what marks it as a hole.
const Ring kHole = {{-75.75, 45.25}, {-75.25, 45.25}, {-75.25, 45.75}, {-75.75, 45.25}};
// Clockwise like kOuter and wholly east of it, so it can't contain kHole.
const Ring kSecondOuter = {{-74, 45}, {-74, 45.5}, {-73.5, 45.5}, {-74, 45}};

// The texts repeat the rings above as the reply writes them, point for point; a change to a ring
// needs the same change here.
constexpr const char* kOuterText =
    "[[-76.0,45.0],[-76.0,46.0],[-75.0,46.0],[-75.0,45.0],[-76.0,45.0]]";
constexpr const char* kHoleText = "[[-75.75,45.25],[-75.25,45.25],[-75.25,45.75],[-75.75,45.25]]";
constexpr const char* kSecondText = "[[-74.0,45.0],[-74.0,45.5],[-73.5,45.5],[-74.0,45.0]]";

// Comparison is by exact text, so the order of the keys matters. `geometry` takes one or more
// feature texts joined by commas, and `features` must give their number. The name is fixed as
// basin, which is why tests that compare whole replies write basin.shp.
std::string reply_of(const std::string& geometry, const std::string& bbox,
                     const std::string& format = "Shapefile", int features = 1) {
  return R"({"name":"basin","sourceFormat":")" + format + R"(","featureCount":)" +
         std::to_string(features) + R"(,"geojson":{"features":[)" + geometry +
         R"(],"type":"FeatureCollection"},"bbox":)" + bbox + "}";
}

// The coordinates go in as they are, so the caller supplies the bracket depth that the type needs:
// one level more for a MultiPolygon than for a Polygon.
std::string feature_text(const std::string& type, const std::string& coordinates) {
  return R"({"geometry":{"coordinates":)" + coordinates + R"(,"type":")" + type +
         R"("},"properties":null,"type":"Feature"})";
}

// Folds success and failure into one string, so a table row can expect either without a flag
// saying which.
std::string outcome(const fs::path& path) {
  auto boundary = load_boundary_file(path);
  if (!boundary) return boundary.error().message();
  return *boundary_reply_text(*boundary);
}

// A five-point polygon takes 128 bytes of content, so the file is 100 + 8 + 128 = 236 bytes.
// Cutting it to 228 leaves the lengths in both headers as they were, and record 1 still claims to
// end at 236.
std::string truncated_record() {
  std::string file = shp_file(5, {polygon_content(5, {kOuter})});
  file.resize(file.size() - 8);
  return file;
}

// The point count follows the type (4 bytes), the box (32) and the ring count (4), so it starts at
// byte 40. It becomes 0x7f7f = 32639 points, or 522224 bytes of coordinates in a record of 128.
std::string overlong_counts() {
  std::string content = polygon_content(5, {kOuter});
  content[40] = '\x7f';  // the point count's low byte
  content[41] = '\x7f';
  return shp_file(5, {content});
}

struct ShpCase {
  const char* label;
  std::string shp;
  std::string expected;  // the reply, or the error message
};

// Filled during static initialization, which follows the order of definition within a file, so
// this table has to stay below the rings it is built from.
const ShpCase kShpCases[] = {
    {"outer, hole and a second outer ring make two polygons, the first with its hole",
     shp_file(5, {polygon_content(5, {kOuter, kHole, kSecondOuter})}),
     reply_of(feature_text("MultiPolygon", std::string("[[") + kOuterText + "," + kHoleText +
                                               "],[" + kSecondText + "]]"),
              "[-76.0,45.0,-73.5,46.0]")},
    {"PolygonZ loses z and measures; null shapes and points are skipped",
     shp_file(15, {null_content(), polygon_content(15, {kOuter, kHole}), point_content(-70, 40)}),
     reply_of(feature_text("Polygon", std::string("[") + kOuterText + "," + kHoleText + "]"),
              "[-76.0,45.0,-75.0,46.0]")},
    {"PolygonM records are polygons too", shp_file(25, {polygon_content(25, {kSecondOuter})}),
     reply_of(feature_text("Polygon", std::string("[") + kSecondText + "]"),
              "[-74.0,45.0,-73.5,45.5]")},
    {"a record that starts with a hole opens a polygon with it",
     shp_file(5, {polygon_content(5, {kHole, kSecondOuter})}),
     reply_of(
         feature_text("MultiPolygon", std::string("[[") + kHoleText + "],[" + kSecondText + "]]"),
         "[-75.75,45.0,-73.5,45.75]")},
    {"each polygon record is a feature",
     shp_file(5, {polygon_content(5, {kOuter}), polygon_content(5, {kSecondOuter})}),
     reply_of(feature_text("Polygon", std::string("[") + kOuterText + "]") + "," +
                  feature_text("Polygon", std::string("[") + kSecondText + "]"),
              "[-76.0,45.0,-73.5,46.0]", "Shapefile", 2)},
    {"points only", shp_file(1, {point_content(-75, 45)}),
     "invalid input: The file does not contain polygon or multipolygon features."},
    {"metres without a .prj are refused by the extent check",
     shp_file(5, {polygon_content(5, {{{500000, 5000000}, {500000, 5100000}, {600000, 5000000}}})}),
     "invalid input: Boundary coordinates are outside the range of longitude and latitude "
     "(-180 to 180, -90 to 90) and may be projected. Export the watershed in WGS84 / EPSG:4326 "
     "(longitude and latitude)."},
    {"a record past the end of the file", truncated_record(),
     "shapefile operation failed: the file is cut short: record 1 ends past the end of the file"},
    {"counts past the record's length", overlong_counts(),
     "shapefile operation failed: record 1: polygon record counts run past its length"},
    {"an unknown shape type", shp_file(5, {std::string("\x07\x00\x00\x00", 4)}),
     "shapefile operation failed: record 1: unknown shape type 7"},
    {"a part outside the points",
     [] {
       // The list of part starts comes after the two counts, so the first start is at byte 44.
       std::string content = polygon_content(5, {kOuter});
       content[44] = '\x09';  // the first part starts at point 9 of 5
       return shp_file(5, {content});
     }(),
     "shapefile operation failed: record 1: polygon record has a part outside its points"},
};

// The rows share one folder and overwrite the same file. That works because none of them writes a
// .shx or .prj, which would stay behind and affect the next row.
TEST(ShapefileBoundary, ReadsPackedShapefiles) {
  TempFolder folder;
  for (const ShpCase& c : kShpCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(folder.write("basin.shp", c.shp)), c.expected);
  }
}

// A ring as the reply writes it: [[x,y],...], whole numbers with ".0".
std::string ring_text(const Ring& ring) {
  // std::to_chars gives the shortest text that reads back as the same double: 45.25 stays as it
  // is, -76 gains \".0\". This suits degrees but not large metres, since 500000 comes out as 5e+05
  // and would have \".0\" put after the exponent.
  const auto number = [](double value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string text(digits, end);
    return text.find('.') == std::string::npos ? text + ".0" : text;
  };
  // The opening bracket alone has length 1, so a longer text means a point is already in and a
  // comma is due.
  std::string text = "[";
  for (auto [x, y] : ring)
    text += (text.size() > 1 ? ",[" : "[") + number(x) + "," + number(y) + "]";
  return text + "]";
}

// A polygon's rings as coordinates: [ring,...].
std::string polygon_text(const std::vector<Ring>& rings) {
  // The outer ring has to come first and its holes after it, as GeoJSON orders a polygon.
  std::string text = "[";
  for (const Ring& ring : rings)
    text += (text.size() > 1 ? "," : "") + ring_text(ring);
  return text + "]";
}

// A lake with an island in it, and a pond on the island; outer rings wind clockwise.
const Ring kLake = {{-80, 40}, {-80, 50}, {-70, 50}, {-70, 40}, {-80, 40}};
// Counter-clockwise, so a hole; kLake is the one outer ring here that holds it.
const Ring kLakeWater = {{-78, 42}, {-72, 42}, {-72, 48}, {-78, 48}, {-78, 42}};
// Clockwise, so an outer ring of its own although it lies inside the lake's hole.
const Ring kIsland = {{-77, 43}, {-77, 47}, {-73, 47}, {-73, 43}, {-77, 43}};
// Lies inside both kLake, of area 100, and kIsland, of area 16. It belongs to the island, the
// smaller of the two.
const Ring kPond = {{-76, 44}, {-74, 44}, {-74, 46}, {-76, 46}, {-76, 44}};
// A hole of kOuter whose first point lies on kOuter's east side, where a ray towards +x
// crosses nothing.
const Ring kTouchingHole = {{-75, 45.5}, {-75.5, 45.75}, {-75.5, 45.25}, {-75, 45.5}};

struct NestingCase {
  const char* label;
  std::vector<Ring> rings;
  // Each inner list starts with the outer ring, followed by its holes.
  std::vector<std::vector<Ring>> polygons;  // in the order of their outer rings
};

// Six by six islands with a pond each, in a lake with a bay: the bay and the ponds first, last
// to first, then the islands and the lake, so that each hole is found among many rings, large
// and small.
NestingCase archipelago() {
  NestingCase c{"ponds stored before thirty-six islands and their lake", {}, {}};
  std::vector<Ring> ponds;
  for (int k = 0; k < 36; ++k) {
    // The remainder picks the column and the integer quotient the row: k = 7 gives x = -78, y =
    // 42. Islands are half a degree wide and one degree apart, so they don't touch.
    const double x = -79 + (k % 6), y = 41 + (k / 6);
    const Ring island = {{x, y}, {x, y + 0.5}, {x + 0.5, y + 0.5}, {x + 0.5, y}, {x, y}};
    const Ring pond = {
        {x + 0.25, y + 0.25}, {x + 0.375, y + 0.25}, {x + 0.375, y + 0.375}, {x + 0.25, y + 0.25}};
    // Inserting at the front reverses the ponds, so the pond of island 35 is stored first and
    // storage order gives no hint of which island a pond belongs to.
    ponds.insert(ponds.begin(), pond);
    c.polygons.push_back({island, pond});
  }
  // South of the first row of islands, which starts at latitude 41, so just the lake holds it.
  const Ring bay = {{-79.9, 40.1}, {-79.8, 40.1}, {-79.8, 40.2}, {-79.9, 40.1}};
  c.rings = {bay};
  c.rings.insert(c.rings.end(), ponds.begin(), ponds.end());
  for (const std::vector<Ring>& polygon : c.polygons)
    c.rings.push_back(polygon.front());
  // The lake's ring goes last, after 1 bay, 36 ponds and 36 islands, making 74 rings. Polygons
  // follow the order of their outer rings, so the lake's polygon is last as well.
  c.rings.push_back(kLake);
  c.polygons.push_back({kLake, bay});
  return c;
}

// Holes are matched by position and not by storage order. When several outer rings contain a hole,
// the smallest one gets it; in the archipelago a pond lies in both its island and the lake.
TEST(ShapefileBoundary, HolesJoinTheSmallestOuterRingThatHoldsThem) {
  const NestingCase cases[] = {
      {"a hole stored before its outer ring", {kHole, kOuter}, {{kOuter, kHole}}},
      {"the hole of the first outer ring stored after the second",
       {kOuter, kSecondOuter, kHole},
       {{kOuter, kHole}, {kSecondOuter}}},
      {"a hole whose first point is on its outer ring",
       {kTouchingHole, kOuter},
       {{kOuter, kTouchingHole}}},
      {"a pond on an island in a lake, stored out of order",
       {kIsland, kLake, kPond, kLakeWater},
       {{kIsland, kPond}, {kLake, kLakeWater}}},
      archipelago(),
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string geometry;
    for (const std::vector<Ring>& polygon : c.polygons)
      geometry += (geometry.empty() ? "" : ",") + polygon_text(polygon);
    // One polygon is written as a Polygon with its rings directly inside; two or more need the
    // MultiPolygon type and an extra pair of brackets around the list.
    const bool single = c.polygons.size() == 1;
    const fs::path shp = folder.write("basin.shp", shp_file(5, {polygon_content(5, c.rings)}));
    auto boundary = load_boundary_file(shp);
    ASSERT_TRUE(boundary) << boundary.error().message();
    const std::string reply = *boundary_reply_text(*boundary);
    // Searches for the feature within the reply, so the table need not spell out bounds for its
    // rings.
    EXPECT_NE(reply.find(feature_text(single ? "Polygon" : "MultiPolygon",
                                      single ? geometry : "[" + geometry + "]")),
              std::string::npos)
        << reply;
  }
}

// A .shp, with its .shx or alone, and the reply or message of its load.
struct IndexedCase {
  const char* label;
  std::string shp;
  // Without a value no index is written and the .shp stands alone.
  std::optional<std::string> shx;
  std::string expected;
};

void expect_outcomes(std::span<const IndexedCase> cases) {
  for (const IndexedCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each row keeps one row's index from lying beside the next row's .shp. The
    // index is written first, because the load runs as soon as the .shp is there.
    TempFolder folder;
    if (c.shx) folder.write("basin.shx", *c.shx);
    EXPECT_EQ(outcome(folder.write("basin.shp", c.shp)), c.expected);
  }
}

TEST(ShapefileBoundary, IgnoresZeroPaddingAfterTheLastRecord) {
  const std::vector<std::string> polygon = {polygon_content(5, {kOuter})};
  // Type 3 lines have the same layout as type 5 polygons, so the polygon packer serves for both.
  // They are read past and not taken as polygons.
  const std::vector<std::string> line = {polygon_content(3, {kOuter})};
  const std::string polygon_reply = reply_of(
      feature_text("Polygon", std::string("[") + kOuterText + "]"), "[-76.0,45.0,-75.0,46.0]");
  const IndexedCase cases[] = {
      {"padded polygons", zero_padded(shp_file(5, polygon), 400), std::nullopt, polygon_reply},
      {"padded polygons with their index", zero_padded(shp_file(5, polygon), 400),
       shx_file(5, polygon), polygon_reply},
      {"padded lines", zero_padded(shp_file(3, line), 64), shx_file(3, line),
       "invalid input: The file does not contain polygon or multipolygon features."},
      {"a record cut short, zeros after it",
       [&] {
         // The cut leaves 220 of 236 bytes and the padding brings it to 226, still short of the
         // record's end. With 16 zeros or more the record would fit again and its last point would
         // read as (0, 0).
         std::string shp = shp_file(5, polygon);
         shp.resize(shp.size() - 16);
         return zero_padded(std::move(shp), 6);
       }(),
       std::nullopt,
       "shapefile operation failed: the file is cut short: record 1 ends past the end of the "
       "file"},
  };
  expect_outcomes(cases);
}

// Starts with a comma and ends with the reply's closing brace, so it fits a reply whose own last
// brace has been taken off.
std::string short_header_warning(std::size_t declared, std::size_t file) {
  return R"(,"warnings":["The shapefile header gives a length of )" + std::to_string(declared) +
         " bytes, shorter than the file (" + std::to_string(file) +
         R"( bytes); its records were read to the end of the file, as its .shx index lists )"
         R"(them."]})";
}

TEST(ShapefileBoundary, TrustsItsIndexOverAHeaderLengthTooShort) {
  const std::vector<std::string> one = {polygon_content(15, {kOuter})};
  const std::vector<std::string> two = {polygon_content(5, {kOuter}),
                                        polygon_content(5, {kSecondOuter})};
  const std::string one_shp = shp_file(15, one);
  const std::string two_shp = shp_file(5, two);
  // The PolygonZ file is 348 bytes long with its record at 100 to 348, so a declared length of 300
  // falls inside the record. It has to be even, because the header stores half of it.
  const std::size_t inside_record = one_shp.size() - 48;
  // 100 + 8 + 128 = 236, exactly the end of the first record in a file of 356 bytes, so the header
  // length on its own looks plausible.
  const std::size_t after_first = 100 + 8 + two.front().size();
  const std::string outer = feature_text("Polygon", std::string("[") + kOuterText + "]");
  const std::string second = feature_text("Polygon", std::string("[") + kSecondText + "]");
  const auto warned = [](std::string reply, std::size_t declared, std::size_t file) {
    reply.pop_back();
    return reply + short_header_warning(declared, file);
  };
  // The index settles what a short header length means. If it lists records past that length, they
  // are read and a warning is added; if it stops at the same place, the rest of the file is left
  // out without one. With no index, the declared length stands.
  const IndexedCase cases[] = {
      {"a header ending inside the record, with an index that agrees",
       with_header_length(one_shp, inside_record), shx_file(15, one),
       warned(reply_of(outer, "[-76.0,45.0,-75.0,46.0]"), inside_record, one_shp.size())},
      {"a header ending after the first record, with an index that agrees",
       with_header_length(two_shp, after_first), shx_file(5, two),
       warned(reply_of(outer + "," + second, "[-76.0,45.0,-73.5,46.0]", "Shapefile", 2),
              after_first, two_shp.size())},
      {"a header ending inside the record, without an index",
       with_header_length(one_shp, inside_record), std::nullopt,
       "shapefile operation failed: the file is cut short: record 1 ends past the end of the "
       "file"},
      {"a header ending after the first record, with an index that stops there too",
       with_header_length(two_shp, after_first), shx_file(5, {two.front()}),
       reply_of(outer, "[-76.0,45.0,-75.0,46.0]")},
  };
  expect_outcomes(cases);
}

TEST(ShapefileBoundary, RefusesMissingFilesAndBrokenHeaders) {
  TempFolder folder;
  const fs::path missing = folder.path() / "missing.shp";
  EXPECT_EQ(outcome(missing), "invalid input: Shapefile not found: " + missing.string());
  // A folder with a .shp name counts as not found, just like a missing path.
  fs::create_directory(folder.path() / "dir.shp");
  EXPECT_EQ(outcome(folder.path() / "dir.shp"),
            "invalid input: Shapefile not found: " + (folder.path() / "dir.shp").string());
  // Three bytes can't fill the 100-byte header, so reading fails. A hundred zeros fill it exactly
  // and get as far as the file code check.
  const struct {
    const char* label;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"too short", "abc", "cannot read the header: unexpected end of file"},
      {"wrong file code", std::string(100, '\0'), "not a shapefile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = folder.write("broken.shp", c.bytes);
    EXPECT_EQ(outcome(path), "invalid input: Could not read shapefile '" + path.string() +
                                 "': " + c.message +
                                 ". Keep the .shp with its companion files (.shx, .dbf, \u2026) "
                                 "in the same folder.");
  }
}

// Left without its last bracket, so the variants below can add an outer AUTHORITY before closing
// it or close it at once.
constexpr const char* kUtmWkt =
    R"(PROJCS["WGS 84 / UTM zone 17N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",)"
    R"(6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]],)"
    R"(PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],)"
    R"(PARAMETER["central_meridian",-81],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1])";
const std::string kUtmWithCode = std::string(kUtmWkt) + R"(,AUTHORITY["EPSG","32617"]])";
// The last code in this text is 4326, which belongs to the inner GEOGCS. Taking it for the whole
// system would pass metres off as degrees.
const std::string kUtmWithoutOuterCode = std::string(kUtmWkt) + "]";
// 99999 is above 65535, the largest 16-bit code, so the system has to come from the WKT itself.
// The lower case and the spaces are part of the test too.
const std::string kUtmWithHugeCode = std::string(kUtmWkt) + R"(,authority [ "epsg" , "99999" ]])";
const std::string kGeographic =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// The UTM 17N box and the bounds that PROJ's cs2cs gives for its corners.
const Ring kUtmBox = {
    {500000, 5000000}, {500000, 5100000}, {600000, 5100000}, {600000, 5000000}, {500000, 5000000}};
const BoundingBox kUtmBoxWgs84 = {-81.0, 45.146392876172, -79.707467964173, 46.053574369777};
// Degrees; about 0.1 mm on the ground.
constexpr double kTolerance = 1e-9;

struct PrjCase {
  const char* label;
  // The two names vary together, so that an upper-case .SHP is paired with an upper-case .PRJ.
  const char* shp_name;
  const char* prj_name;
  std::string prj;
  std::optional<std::string> error;  // else the box comes out in longitude and latitude
};

// The rows without an error all describe the same zone in different ways and must reach the same
// bounds.
const PrjCase kPrjCases[] = {
    {"EPSG code of the outer element", "a.shp", "a.prj", kUtmWithCode, std::nullopt},
    {"upper-case companions", "A.SHP", "A.PRJ", kUtmWithCode, std::nullopt},
    {"lower-case keywords still count as projected", "a.shp", "a.prj",
     [] {
       // Replaces just the first six characters, the outer PROJCS, and leaves the code at the end
       // in place.
       std::string text = kUtmWithCode;
       text.replace(0, 6, "projcs");
       return text;
     }(),
     std::nullopt},
    {"a geographic last code under an outer PROJCS: the WKT is used", "a.shp", "a.prj",
     kUtmWithoutOuterCode, std::nullopt},
    {"a code past 16 bits is ignored", "a.shp", "a.prj", kUtmWithHugeCode, std::nullopt},
    {"unreadable WKT", "a.shp", "a.prj", "PROJCS[nonsense",
     "invalid input: Could not interpret the shapefile .prj CRS ("},
};

TEST(ShapefileBoundary, ProjectsByThePrj) {
  for (const PrjCase& c : kPrjCases) {
    SCOPED_TRACE(c.label);
    // A new folder for each row, so that no .prj from an earlier row can be picked up.
    TempFolder folder;
    const fs::path shp = folder.write(c.shp_name, shp_file(5, {polygon_content(5, {kUtmBox})}));
    folder.write(c.prj_name, c.prj);
    auto boundary = load_boundary_file(shp);
    // The expected text is a prefix. Together with the fixed ending it leaves the reason in
    // between open.
    if (c.error) {
      ASSERT_FALSE(boundary);
      EXPECT_EQ(boundary.error().message().substr(0, c.error->size()), *c.error);
      EXPECT_TRUE(boundary.error().message().ends_with(
          "). Export the boundary to WGS84 / EPSG:4326 and try again."));
      continue;
    }
    ASSERT_TRUE(boundary) << boundary.error().message();
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(boundary->fields.bbox[i], kUtmBoxWgs84[i], kTolerance) << "bound " << i;
  }
}

// With a geographic .prj the coordinates come out exactly as stored, which the full text
// comparison shows without a tolerance.
TEST(ShapefileBoundary, GeographicPrjMeansNoConversion) {
  TempFolder folder;
  const fs::path shp = folder.write("basin.shp", shp_file(5, {polygon_content(5, {kOuter})}));
  folder.write("basin.prj", kGeographic);
  EXPECT_EQ(outcome(shp), reply_of(feature_text("Polygon", std::string("[") + kOuterText + "]"),
                                   "[-76.0,45.0,-75.0,46.0]"));
  // Overwrites the .prj beside the same .shp. The byte 0xff can't occur in UTF-8, so the text is
  // refused before its content matters.
  folder.write("basin.prj", "\xff\xfe");
  EXPECT_EQ(outcome(shp), "invalid input: Could not read shapefile projection '" +
                              (folder.path() / "basin.prj").string() +
                              "': stream did not contain valid UTF-8");
}

// The files are empty, so the search goes by name alone: upper-case .SHP counts, .shx does not,
// and a second match in a subfolder is enough to refuse the archive.
TEST(FindSingleShp, FindsOneShpAtAnyDepth) {
  const struct {
    const char* label;
    std::vector<std::string> files;
    std::string expected;  // the file found below the folder, or the error message
  } cases[] = {
      {"nested", {"x/y/A.SHP", "x/y/A.shx", "readme.txt"}, "x/y/A.SHP"},
      {"none",
       {"a.dbf", "b/c.prj"},
       "invalid input: The zip archive does not contain a .shp file."},
      {"two",
       {"a.shp", "__MACOSX/._a.shp"},
       "invalid input: The zip archive contains multiple .shp files. Upload a single-layer "
       "archive."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    for (const std::string& file : c.files)
      folder.write(file, "");
    auto found = find_single_shp(folder.path());
    // Made relative to the temporary folder, whose own path differs between runs, so the result
    // can be compared with a fixed text.
    EXPECT_EQ(found ? fs::relative(*found, folder.path()).string() : found.error().message(),
              c.expected);
  }
}

}  // namespace
}  // namespace veltrane::boundary
