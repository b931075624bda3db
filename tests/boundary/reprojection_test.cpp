/*
 * Converts point, line and polygon features from a source coordinate system to WGS 84 longitude
 * and latitude and compares the outcome with reference values or with the untouched input. A
 * source is an EPSG code or WKT text; one helper turns it into a projection, others wrap raw
 * numbers into features and read them back. The conversion rewrites the feature vector in place
 * and reports through a status, so a test that needs the old coordinates builds or records them
 * before the call. Refused codes and texts are tested on the factories directly, because the
 * helper aborts on them.
 */
#include "boundary/reprojection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "boundary/loading.hpp"

namespace veltrane::boundary {
namespace {

// A millionth of a degree of latitude is about 0.11 m on the ground, which is the largest error
// these tests let pass.
constexpr double kTolerance = 1e-6;  // degrees

// UTM zone 17N on WGS 84, written out without any authority code.
constexpr const char* kUtm17Wkt =
    R"(PROJCS["UTM 17N, no code",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,)"
    R"(298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],)"
    R"(PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],)"
    R"(PARAMETER["central_meridian",-81],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";

// A Lambert conformal conic on NAD83 centred on 49 N, 95 W, without any authority code.
constexpr const char* kLambertWkt =
    R"(PROJCS["Lambert, no code",GEOGCS["NAD83",DATUM["North_American_Datum_1983",)"
    R"(SPHEROID["GRS 1980",6378137,298.257222101]],PRIMEM["Greenwich",0],)"
    R"(UNIT["degree",0.0174532925199433]],PROJECTION["Lambert_Conformal_Conic_2SP"],)"
    R"(PARAMETER["standard_parallel_1",49],PARAMETER["standard_parallel_2",77],)"
    R"(PARAMETER["latitude_of_origin",49],PARAMETER["central_meridian",-95],)"
    R"(PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1]])";

// Describes longitude and latitude without a code, so the geographic test has to judge the parsed
// system itself.
constexpr const char* kGeographicWkt =
    R"(GEOGCS["NAD83",DATUM["North_American_Datum_1983",SPHEROID["GRS 1980",6378137,)"
    R"(298.257222101]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// PROJ wraps a system that carries TOWGS84 in a bound system, so telling that this one is
// geographic takes a look at the base system inside the wrapper.
constexpr const char* kBoundGeographicWkt =
    R"(GEOGCS["NAD27",DATUM["North_American_Datum_1927",SPHEROID["Clarke 1866",6378206.4,)"
    R"(294.978698213898],TOWGS84[-8,160,176,0,0,0,0]],PRIMEM["Greenwich",0],)"
    R"(UNIT["degree",0.0174532925199433]])";

// A source system by EPSG code, or by WKT when `wkt` is set.
struct Source {
  // Not read when `wkt` is set; the WKT rows of the tables put 0 here as a filler.
  std::uint16_t epsg = 0;
  const char* wkt = nullptr;
};

// Returns a value, so gtest's ASSERT macros, which need a void function, can't be used. The
// failure is recorded with ADD_FAILURE and the process then aborts, because there is no projection
// to return.
Projection projection_or_die(Source source) {
  ProjectionResult projection =
      source.wkt ? projection_from_wkt(source.wkt) : projection_from_epsg(source.epsg);
  if (!projection) {
    ADD_FAILURE() << "no projection: " << projection.error().message;
    std::abort();
  }
  return std::move(projection).value();
}

// Takes the geometry by value and moves it in; the other members of the feature keep their
// defaults.
Feature feature_of(Geometry geometry) {
  Feature feature;
  feature.geometry = std::move(geometry);
  return feature;
}

using Numbers = std::vector<double>;

// Adds exactly one position of whatever length is given. An empty list still gives a position, of
// zero numbers, which differs from a feature without geometry.
Feature point_feature(const Numbers& position) {
  Positions coordinates;
  coordinates.add(position);
  Geometry geometry;
  geometry.shape = Point{std::move(coordinates)};
  return feature_of(std::move(geometry));
}

// Needs a feature that has a geometry, and std::get throws if its shape is not a Point. The
// numbers are copied out of the span, so the result stays valid when the feature is later changed
// or destroyed.
Numbers point_of(const Feature& feature) {
  const std::span<const double> position = std::get<Point>(feature.geometry->shape).coordinates[0];
  return {position.begin(), position.end()};
}

Positions line_of(const std::vector<Numbers>& positions) {
  Positions line;
  for (const Numbers& position : positions)
    line.add(position);
  return line;
}

struct KnownPoint {
  const char* label;
  Source source;
  double x, y;
  double longitude, latitude;  // as PROJ's cs2cs gives them
};

// Easy values to check by hand are those on an origin or central meridian: zone 17 is centred on
// 17 * 6 - 183 = -81, and UTM gives that meridian the easting 500000. The WKT rows repeat the
// answers of their coded counterparts, so both ways of naming a system must agree.
const KnownPoint kKnownPoints[] = {
    {"Canada Atlas Lambert origin", {3978}, 0, 0, -95, 49},
    {"Statistics Canada Lambert false origin",
     {3347},
     6200000,
     3000000,
     -91.866666666667,
     63.390675},
    {"Statistics Canada Lambert, Ontario",
     {3347},
     7000000,
     1500000,
     -80.874833914749,
     49.015422477246},
    {"UTM 17N", {32617}, 500000, 5500000, -81, 49.652542922451},
    {"UTM 17N as WKT without a code", {0, kUtm17Wkt}, 500000, 5500000, -81, 49.652542922451},
    {"Lambert as WKT without a code", {0, kLambertWkt}, 0, 0, -95, 49},
};

TEST(Reprojection, BringsKnownPointsToLongitudeAndLatitude) {
  for (const KnownPoint& c : kKnownPoints) {
    SCOPED_TRACE(c.label);
    const Projection source = projection_or_die(c.source);
    EXPECT_FALSE(is_geographic_projection(source));
    std::vector<Feature> features;
    features.push_back(point_feature({c.x, c.y}));
    const Status status = reproject_features_to_wgs84(features, source);
    ASSERT_TRUE(status) << status.error().message();
    // Checked with ASSERT because the next lines index both numbers.
    ASSERT_EQ(point_of(features[0]).size(), 2u);
    EXPECT_NEAR(point_of(features[0])[0], c.longitude, kTolerance);
    EXPECT_NEAR(point_of(features[0])[1], c.latitude, kTolerance);
  }
}

// The bounds come from three different corners, so converting two opposite corners would not be
// enough. Parallels curve away from a line of constant northing: the south bound 45.146 belongs to
// (600000, 5000000), the north bound 46.054 to (500000, 5100000) on the central meridian, and the
// east bound to (600000, 5100000), where meridians lie closer together.
TEST(Reprojection, UtmBoxGivesTheBoundsOfCs2cs) {
  Geometry box;
  box.shape = Polygon{{line_of({{500000, 5000000},
                                {600000, 5000000},
                                {600000, 5100000},
                                {500000, 5100000},
                                {500000, 5000000}})}};
  FeatureCollection collection;
  collection.features.push_back(feature_of(std::move(box)));
  ASSERT_TRUE(reproject_features_to_wgs84(collection.features, projection_or_die({32617})));
  auto extent = boundary_extent(collection);
  ASSERT_TRUE(extent) << extent.error().message();
  // In the order west, south, east, north.
  const BoundingBox expected = {-81.0, 45.146392876172, -79.707467964173, 46.053574369777};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR((*extent)[i], expected[i], kTolerance) << "bound " << i;
}

TEST(Reprojection, KeepsHeightsAndLeavesShortPositionsAlone) {
  std::vector<Feature> features;
  features.push_back(point_feature({500000, 5500000, 1200}));
  features.push_back(point_feature({5}));
  features.push_back(point_feature({}));
  features.emplace_back();  // no geometry
  ASSERT_TRUE(reproject_features_to_wgs84(features, projection_or_die({32617})));
  ASSERT_EQ(point_of(features[0]).size(), 3u);
  EXPECT_NEAR(point_of(features[0])[0], -81, kTolerance);
  EXPECT_NEAR(point_of(features[0])[1], 49.652542922451, kTolerance);
  // Compared exactly, without a tolerance: the third number has to come through the conversion bit
  // for bit.
  EXPECT_EQ(point_of(features[0])[2], 1200.0);
  EXPECT_EQ(point_of(features[1]), Numbers{5});
  EXPECT_EQ(point_of(features[2]), Numbers{});
  EXPECT_FALSE(features[3].geometry);
}

// The good point comes first, so converting and storing point by point would already have changed
// it when the bad one fails.
TEST(Reprojection, FailsWithoutChangingAnything) {
  struct Case {
    const char* label;
    Source source;
    Numbers good, bad;
    std::string message;
  };
  const Case cases[] = {
      {"PROJ refuses the point",
       {32617},
       {500000, 5500000},
       {-1e9, 5e6},
       "invalid input: Could not reproject watershed coordinates to WGS84 (Point outside of "
       "projection domain)."},
      {"the answer is not finite",
       {3978},
       {0, 0},
       {std::nan(""), 0},
       "invalid input: Could not reproject watershed coordinates to WGS84. The projection may be "
       "unsupported or the geometry is outside its valid area."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Feature> features;
    features.push_back(point_feature(c.good));
    features.push_back(point_feature(c.bad));
    const Status status = reproject_features_to_wgs84(features, projection_or_die(c.source));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.message);
    // Exact equality shows the source metres are still there. The bad point is left out, since NaN
    // compares unequal to itself.
    EXPECT_EQ(point_of(features[0]), c.good);
  }
}

// Lines of a source system from (x, y) by (dx, dy) a position: long ones, a short one, and one
// whose positions have differing counts of numbers.
struct Walk {
  double x, y, dx, dy;
};

// Gives three lines of `count` positions and then one point, so a count of 5000 makes 15001
// positions. Line n starts n half steps further along x, which keeps neighbouring lines from being
// copies.
std::vector<Feature> lines_from(const Walk& walk, int count) {
  std::vector<Feature> features;
  for (int line = 0; line < 3; ++line) {
    Positions positions;
    for (int i = 0; i < count; ++i) {
      const double x = walk.x + walk.dx * i + walk.dx * 0.5 * line;
      const double y = walk.y + walk.dy * i;
      // With 5000 positions, 1667 of the third line have three numbers, so it holds 11667 numbers
      // in all and a position's offset can't be had by doubling its index.
      if (line == 2 && i % 3 == 0) {
        positions.add(Numbers{x, y, 100.0 + i});
      } else {
        positions.add(Numbers{x, y});
      }
    }
    Geometry geometry;
    geometry.shape = LineString{std::move(positions)};
    features.push_back(feature_of(std::move(geometry)));
  }
  features.push_back(point_feature({walk.x, walk.y}));
  return features;
}

// Every number of every feature, in order, NaN written as its text so that it compares equal.
std::vector<std::string> numbers_of(const std::vector<Feature>& features) {
  // Seventeen significant digits tell any two different finite doubles apart, so equal texts mean
  // equal values. The features must have a geometry, because it is dereferenced below.
  std::vector<std::string> numbers;
  for (const Feature& feature : features) {
    for_each_line(*feature.geometry, [&](const Positions& positions) {
      for (double number : positions.numbers()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", number);
        numbers.emplace_back(text);
      }
    });
  }
  return numbers;
}

TEST(Reprojection, SharesAcrossThreadsGiveWhatOneThreadGives) {
  // NAD27 from Quebec to the Rockies crosses the areas of several of PROJ's shifts.
  const struct {
    const char* label;
    Source source;
    // Position i lies at x + i * dx, so the first NAD27 line runs from -71.2 to -71.2 - 4999 *
    // 0.01 = -121.19.
    Walk walk;
  } cases[] = {
      {"Canada Atlas Lambert", {3978}, {700000, 150000, 37.25, -11.5}},
      {"NAD27 across Canada", {4267}, {-71.2, 46.8, -0.01, 0.0005}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Projection source = projection_or_die(c.source);
    std::vector<Feature> alone = lines_from(c.walk, 5000);
    // No share can reach SIZE_MAX positions, so this run is not split and serves as the reference.
    ASSERT_TRUE(reproject_features_to_wgs84(alone, source, SIZE_MAX));
    for (std::size_t smallest : {std::size_t{1}, std::size_t{700}, std::size_t{4999}}) {
      SCOPED_TRACE(smallest);
      // Built anew for each size, because the previous run has already turned its lines into
      // degrees.
      std::vector<Feature> shared = lines_from(c.walk, 5000);
      ASSERT_TRUE(reproject_features_to_wgs84(shared, source, smallest));
      EXPECT_EQ(numbers_of(shared), numbers_of(alone));
    }
    // A position that fails, in the last share, leaves every share unchanged.
    std::vector<Feature> failing = lines_from(c.walk, 5000);
    failing.push_back(point_feature({std::nan(""), 0}));
    // Taken after the NaN point is added, so the comparison covers the failing feature as well as
    // those before it.
    const std::vector<std::string> before = numbers_of(failing);
    ASSERT_FALSE(reproject_features_to_wgs84(failing, source, 1000));
    EXPECT_EQ(numbers_of(failing), before);
  }
}

TEST(Reprojection, TellsGeographicSystems) {
  struct Case {
    const char* label;
    Source source;
    bool geographic;
  };
  // The compound system with a height counts as geographic by its horizontal part.
  const Case cases[] = {
      {"WGS 84", {4326}, true},
      {"NAD83", {4269}, true},
      {"NAD83(CSRS)", {4617}, true},
      {"NAD83 + NAVD88 height", {5498}, true},
      {"GEOGCS WKT", {0, kGeographicWkt}, true},
      {"GEOGCS WKT with TOWGS84", {0, kBoundGeographicWkt}, true},
      {"UTM 17N", {32617}, false},
      {"Canada Atlas Lambert", {3978}, false},
      {"PROJCS WKT", {0, kUtm17Wkt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_geographic_projection(projection_or_die(c.source)), c.geographic);
  }
}

TEST(Reprojection, RefusesUnknownCodes) {
  // 0 and 65535 are the two ends of the 16-bit code range.
  for (std::uint16_t code : {0, 1, 65535}) {
    SCOPED_TRACE(code);
    ProjectionResult projection = projection_from_epsg(code);
    ASSERT_FALSE(projection);
    EXPECT_EQ(projection.error().kind, ProjectionError::Kind::unsupported);
    EXPECT_EQ(projection.error().message, "proj_create_from_database: crs not found");
  }
}

// The two kinds separate text that can't be read as WKT from text that can but describes something
// else: the SPHEROID is well-formed, yet an ellipsoid alone is no coordinate system.
TEST(Reprojection, TakesOnlyWkt) {
  struct Case {
    const char* text;
    ProjectionError::Kind kind;
  };
  // PROJ strings and codes are not WKT: nothing but WKT reaches PROJ through this door.
  const Case cases[] = {
      {"", ProjectionError::Kind::unreadable},
      {"not a system", ProjectionError::Kind::unreadable},
      {"+proj=longlat +datum=WGS84 +no_defs", ProjectionError::Kind::unreadable},
      {"+init=epsg:4326", ProjectionError::Kind::unreadable},
      {"EPSG:4326", ProjectionError::Kind::unreadable},
      {R"(PROJCS["cut short",GEOGCS["WGS 84")", ProjectionError::Kind::unreadable},
      {R"(SPHEROID["GRS 1980",6378137,298.257222101])", ProjectionError::Kind::unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProjectionResult projection = projection_from_wkt(c.text);
    ASSERT_FALSE(projection);
    EXPECT_EQ(projection.error().kind, c.kind);
    EXPECT_FALSE(projection.error().message.empty());
  }
}

// A local site grid is a readable system, so making the projection succeeds and the failure shows
// up at conversion, where nothing ties the grid to the Earth.
TEST(Reprojection, SystemWithoutAWayToWgs84FailsToConvert) {
  const Projection local = projection_or_die(
      {0, R"(LOCAL_CS["site grid",LOCAL_DATUM["site",0],UNIT["metre",1],AXIS["X",EAST],)"
          R"(AXIS["Y",NORTH]])"});
  EXPECT_FALSE(is_geographic_projection(local));
  std::vector<Feature> features;
  features.push_back(point_feature({10, 20}));
  const Status status = reproject_features_to_wgs84(features, local);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "invalid input: Could not reproject watershed coordinates to WGS84 (no operation to "
            "WGS 84 is known).");
}

}  // namespace
}  // namespace veltrane::boundary
