// Boundaries on older datums come to WGS 84 as PROJ's cs2cs takes them there; WGS 84 and NAD83
// longitude and latitude stay as they are. The expected positions were computed once with
// `cs2cs -d 12 EPSG:4267 EPSG:4326` on this project's PROJ data (which has no Canadian NTv2 grid,
// so PROJ uses its best Helmert shift for each point).

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "boundary/geopackage_fixture.hpp"
#include "boundary/loading.hpp"
#include "boundary/shapefile_fixture.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using veltrane::test_support::TempFolder;

using Position = std::array<double, 2>;
using Outline = std::vector<Position>;

// A triangle near Quebec City and one near Vancouver, where NAD27 lies about 20 m and 80 m off.
const std::vector<Outline> kOutlines = {
    {{-71.2, 46.8}, {-71.0, 46.8}, {-71.0, 47.0}, {-71.2, 46.8}},
    {{-123.1, 49.25}, {-122.9, 49.25}, {-122.9, 49.4}, {-123.1, 49.25}},
};
// Holds the same corners in the same order as the outlines above, since the test compares them by
// index. The first corner near Quebec City moves about 0.0004 degrees east, while the first one
// near Vancouver moves about 0.0011 degrees west, so one fixed shift could not satisfy both.
const std::vector<Outline> kOutlinesFromNad27 = {
    {{-71.199597371438, 46.800073317289},
     {-70.999590123919, 46.800072607383},
     {-70.999588596953, 47.000072588234},
     {-71.199597371438, 46.800073317289}},
    {{-123.101146617629, 49.249908834662},
     {-122.901140119806, 49.249910814033},
     {-122.901143588409, 49.399911189921},
     {-123.101146617629, 49.249908834662}},
};
// In degrees, about a centimetre on the ground. The smallest shift expected above is some hundreds
// of times larger, so an outline left unshifted fails clearly.
constexpr double kTolerance = 1e-7;

// Carries no EPSG code, so the datum has to be recognised from the names and the ellipsoid in the
// text.
constexpr const char* kNad27Prj =
    R"(GEOGCS["GCS_North_American_1927",DATUM["D_North_American_1927",)"
    R"(SPHEROID["Clarke_1866",6378206.4,294.9786982]],PRIMEM["Greenwich",0.0],)"
    R"(UNIT["Degree",0.0174532925199433]])";
// Has no EPSG code either. Its names differ from those of plain NAD83, and it must still be
// treated as needing no shift.
constexpr const char* kCsrsPrj =
    R"(GEOGCS["GCS_North_American_1983_CSRS",DATUM["D_North_American_1983_CSRS",)"
    R"(SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],)"
    R"(UNIT["Degree",0.0174532925199433]])";

// The coordinates are the same whatever srs_id is passed; only the label of the table changes. Any
// difference after loading therefore comes from how the loader treats that system.
fs::path write_geopackage_in(const TempFolder& folder, std::int64_t srs_id) {
  GpkgTable table{"basins", srs_id, {}};
  for (const Outline& outline : kOutlines) {
    Points ring;
    for (const Position& p : outline)
      ring.push_back({p[0], p[1]});
    // Each outline becomes a row of its own, hence a feature of its own, which keeps the loaded
    // outlines in step with the expected list.
    table.blobs.emplace_back(gpkg_blob(wkb_polygon(3, {ring})));
  }
  const fs::path path = folder.path() / "basins.gpkg";
  write_geopackage(path, {table});
  return path;
}

fs::path write_shapefile_in(const TempFolder& folder, const char* prj) {
  std::vector<std::string> records;
  for (const Outline& outline : kOutlines) {
    Ring ring;
    for (const Position& p : outline)
      ring.push_back({p[0], p[1]});
    records.push_back(polygon_content(5, {ring}));
  }
  // The .prj shares the base name of the .shp, which is how a Shapefile's companions are found. It
  // has to be in place before the caller loads the returned path.
  folder.write("basins.prj", prj);
  return folder.write("basins.shp", shp_file(5, records));
}

// Writes one ring as JSON. std::to_string gives six decimals, so -71.2 becomes -71.200000. That is
// exact enough for the outlines here and for whole metres, but finer coordinates would be rounded.
std::string position_list(const Outline& outline) {
  std::string text;
  for (const Position& p : outline)
    text += (text.empty() ? "[" : ",[") + std::to_string(p[0]) + "," + std::to_string(p[1]) + "]";
  return "[" + text + "]";
}

// A feature collection of the outlines, its system named by `crs`, a "crs" member's JSON text.
fs::path write_geojson_in(const TempFolder& folder, const std::string& crs,
                          const std::vector<Outline>& outlines = kOutlines) {
  std::string features;
  for (const Outline& outline : outlines) {
    // The comma goes in front of each feature but the first, so the list has none at its end,
    // which JSON would not allow.
    features +=
        (features.empty() ? "" : ",") +
        std::string(R"({"type":"Feature","properties":null,"geometry":{"type":"Polygon",)") +
        R"("coordinates":[)" + position_list(outline) + "]}}";
  }
  return folder.write("basins.geojson", R"({"type":"FeatureCollection","crs":)" + crs +
                                            R"(,"features":[)" + features + "]}");
}

// The name goes between the quotes without escaping, so it must hold no quote or backslash.
std::string crs_named(const std::string& name) {
  return R"({"type":"name","properties":{"name":")" + name + R"("}})";
}

// Gives one outline for each line of each feature and keeps only x and y. Each polygon written
// here has a single ring, so the outlines come back one for one. Each feature must have a
// geometry, as it is used without a check.
std::vector<Outline> outlines_of(LoadedBoundary& boundary) {
  std::vector<Outline> outlines;
  for (Feature& feature : boundary.collection.features) {
    for_each_line(*feature.geometry, [&](Positions& positions) {
      Outline outline;
      for (std::size_t i = 0; i < positions.size(); ++i)
        outline.push_back({positions[i][0], positions[i][1]});
      outlines.push_back(std::move(outline));
    });
  }
  return outlines;
}

struct DatumCase {
  const char* label;
  // Called inside the test, once the case's folder exists, and returns the path to load.
  std::function<fs::path(const TempFolder&)> write;
  // A reference to one of the lists above, not a copy, so those lists must live as long as the
  // table.
  const std::vector<Outline>& expected;
};

// Cases that expect kOutlines must come back unmoved, and those that expect kOutlinesFromNad27
// must be shifted. The input coordinates are the same in all of them, so only the way the system
// is named decides the result.
const DatumCase kDatumCases[] = {
    {"a GeoPackage in NAD27 is shifted",
     [](const TempFolder& folder) { return write_geopackage_in(folder, 4267); },
     kOutlinesFromNad27},
    {"a .prj of GCS_North_American_1927 is shifted",
     [](const TempFolder& folder) { return write_shapefile_in(folder, kNad27Prj); },
     kOutlinesFromNad27},
    {"a GeoPackage in NAD83(CSRS) stays as it is",
     [](const TempFolder& folder) { return write_geopackage_in(folder, 4617); }, kOutlines},
    {"a GeoPackage in NAD83(CSRS) v7 stays as it is",
     [](const TempFolder& folder) { return write_geopackage_in(folder, 8255); }, kOutlines},
    {"a GeoPackage in NAD83 stays as it is",
     [](const TempFolder& folder) { return write_geopackage_in(folder, 4269); }, kOutlines},
    {"a .prj of GCS_North_American_1983_CSRS stays as it is",
     [](const TempFolder& folder) { return write_shapefile_in(folder, kCsrsPrj); }, kOutlines},
    {"a GeoJSON naming NAD27 by its URN is shifted",
     [](const TempFolder& folder) {
       return write_geojson_in(folder, crs_named("urn:ogc:def:crs:EPSG::4267"));
     },
     kOutlinesFromNad27},
    {"a GeoJSON naming NAD27 as EPSG:4267 is shifted",
     [](const TempFolder& folder) { return write_geojson_in(folder, crs_named("EPSG:4267")); },
     kOutlinesFromNad27},
    {"a GeoJSON naming OGC's CRS27 is shifted",
     [](const TempFolder& folder) {
       // This name holds no EPSG code, so CRS27 itself has to be understood as NAD27. Taking it
       // for plain longitude and latitude would leave the outlines unshifted.
       return write_geojson_in(folder, crs_named("urn:ogc:def:crs:OGC:1.3:CRS27"));
     },
     kOutlinesFromNad27},
    {"a GeoJSON giving NAD27 by an EPSG code is shifted",
     [](const TempFolder& folder) {
       // Here the system is given as a number under "code", not as a name, so it takes a different
       // path through the member.
       return write_geojson_in(folder, R"({"type":"EPSG","properties":{"code":4267}})");
     },
     kOutlinesFromNad27},
    {"a GeoJSON naming NAD83(CSRS) stays as it is",
     [](const TempFolder& folder) {
       return write_geojson_in(folder, crs_named("urn:ogc:def:crs:EPSG::4617"));
     },
     kOutlines},
    {"a GeoJSON naming OGC's CRS84 stays as it is",
     [](const TempFolder& folder) {
       return write_geojson_in(folder, crs_named("urn:ogc:def:crs:OGC:1.3:CRS84"));
     },
     kOutlines},
    {"a GeoJSON naming a system by no EPSG code is taken as longitude and latitude",
     [](const TempFolder& folder) {
       // The number belongs to another authority and must not be read as an EPSG code. The
       // coordinates are kept as they stand.
       return write_geojson_in(folder, crs_named("urn:ogc:def:crs:ESRI::102001"));
     },
     kOutlines},
};

TEST(BoundaryDatum, OlderDatumsComeToWgs84AndNad83StaysAsItIs) {
  for (const DatumCase& c : kDatumCases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, because the cases reuse the name "basins" and a .prj left by one
    // could otherwise be found by the next.
    TempFolder folder;
    auto boundary = load_boundary_file(c.write(folder));
    ASSERT_TRUE(boundary) << boundary.error().message();
    const std::vector<Outline> outlines = outlines_of(*boundary);
    // The sizes are checked with fatal assertions before the loops index both lists. A lost
    // outline or corner then stops the test instead of reading past the end.
    ASSERT_EQ(outlines.size(), c.expected.size());
    for (std::size_t o = 0; o < outlines.size(); ++o) {
      ASSERT_EQ(outlines[o].size(), c.expected[o].size());
      for (std::size_t p = 0; p < outlines[o].size(); ++p) {
        EXPECT_NEAR(outlines[o][p][0], c.expected[o][p][0], kTolerance) << o << ":" << p;
        EXPECT_NEAR(outlines[o][p][1], c.expected[o][p][1], kTolerance) << o << ":" << p;
      }
    }
  }
}

// Metres of Canada Atlas Lambert around Ottawa.
const std::vector<Outline> kAtlasLambert = {
    {{1500000, -200000}, {1510000, -200000}, {1510000, -190000}, {1500000, -200000}}};

// Loads the same triangle once from a GeoPackage and then from GeoJSON files that name the system
// in three ways. The GeoPackage result is the reference for all three.
TEST(BoundaryDatum, AGeoJsonInAProjectedSystemComesToWgs84AsAGeoPackageDoes) {
  TempFolder folder;
  Points ring;
  for (const Position& p : kAtlasLambert.front())
    ring.push_back({p[0], p[1]});
  const fs::path gpkg = folder.path() / "basins.gpkg";
  write_geopackage(gpkg, {{"basins", 3978, {gpkg_blob(wkb_polygon(3, {ring}))}}});
  auto by_table = load_boundary_file(gpkg);
  ASSERT_TRUE(by_table) << by_table.error().message();
  for (const char* name :
       {"urn:ogc:def:crs:EPSG::3978", "EPSG:3978", "http://www.opengis.net/def/crs/EPSG/0/3978"}) {
    SCOPED_TRACE(name);
    auto by_member = load_boundary_file(write_geojson_in(folder, crs_named(name), kAtlasLambert));
    ASSERT_TRUE(by_member) << by_member.error().message();
    // No tolerance is used. Whole metres written with six decimals read back as the same doubles,
    // so both roads start from equal numbers and must end with equal ones.
    EXPECT_EQ(outlines_of(*by_member), outlines_of(*by_table));
    EXPECT_EQ(by_member->fields.bbox, by_table->fields.bbox);
    // Agreement alone would also hold if both roads were wrong in the same way. This ties the west
    // edge to Ottawa's longitude, between -76.2 and -75.2.
    EXPECT_NEAR(by_member->fields.bbox[0], -75.7, 0.5);
  }
}

// The system is named on the feature itself, with no collection around it. Members a feature does
// not define are normally kept, but once the positions are in WGS 84 a kept "crs" would describe
// them wrongly.
TEST(BoundaryDatum, AGeoJsonTopLevelFeatureLosesItsCrsOnceConverted) {
  TempFolder folder;
  const fs::path path = folder.write(
      "basin.json", R"({"type":"Feature","crs":{"type":"name","properties":{"name":"EPSG:3978"}},)"
                    R"("properties":null,"geometry":{"type":"Polygon","coordinates":[)" +
                        position_list(kAtlasLambert.front()) + "]}}");
  auto boundary = load_boundary_file(path);
  ASSERT_TRUE(boundary) << boundary.error().message();
  // The "crs" was the only extra member in the file, so an empty list means that it is gone.
  EXPECT_TRUE(boundary->collection.features.front().foreign_members.empty());
}

// The coordinates are valid longitudes and latitudes, so the refusal comes from the named system
// alone. An EPSG code that cannot be resolved is an error, unlike a name without one, which is let
// through.
TEST(BoundaryDatum, AGeoJsonSystemUnknownToProjIsRefused) {
  TempFolder folder;
  for (const char* name : {"EPSG:65000", "urn:ogc:def:crs:EPSG::70000"}) {
    SCOPED_TRACE(name);
    auto boundary = load_boundary_file(write_geojson_in(folder, crs_named(name)));
    ASSERT_FALSE(boundary);
    // The message gives the short form for both spellings. The expected code is what follows the
    // last colon, so the URN ending in ::70000 is reported as EPSG:70000.
    EXPECT_EQ(
        boundary.error().message(),
        "invalid input: GeoJSON CRS EPSG:" +
            std::string(std::string_view(name).substr(std::string_view(name).rfind(':') + 1)) +
            " is not supported for automatic reprojection. Export the boundary to WGS84 / "
            "EPSG:4326.");
  }
}

}  // namespace
}  // namespace veltrane::boundary
