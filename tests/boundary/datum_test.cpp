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
constexpr double kTolerance = 1e-7;

constexpr const char* kNad27Prj =
    R"(GEOGCS["GCS_North_American_1927",DATUM["D_North_American_1927",)"
    R"(SPHEROID["Clarke_1866",6378206.4,294.9786982]],PRIMEM["Greenwich",0.0],)"
    R"(UNIT["Degree",0.0174532925199433]])";
constexpr const char* kCsrsPrj =
    R"(GEOGCS["GCS_North_American_1983_CSRS",DATUM["D_North_American_1983_CSRS",)"
    R"(SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],)"
    R"(UNIT["Degree",0.0174532925199433]])";

fs::path write_geopackage_in(const TempFolder& folder, std::int64_t srs_id) {
  GpkgTable table{"basins", srs_id, {}};
  for (const Outline& outline : kOutlines) {
    Points ring;
    for (const Position& p : outline)
      ring.push_back({p[0], p[1]});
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
  folder.write("basins.prj", prj);
  return folder.write("basins.shp", shp_file(5, records));
}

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
  std::function<fs::path(const TempFolder&)> write;
  const std::vector<Outline>& expected;
};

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
};

TEST(BoundaryDatum, OlderDatumsComeToWgs84AndNad83StaysAsItIs) {
  for (const DatumCase& c : kDatumCases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    auto boundary = load_boundary_file(c.write(folder));
    ASSERT_TRUE(boundary) << boundary.error().message();
    const std::vector<Outline> outlines = outlines_of(*boundary);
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

}  // namespace
}  // namespace veltrane::boundary
