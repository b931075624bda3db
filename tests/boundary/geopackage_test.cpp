/*
 * Writes small GeoPackages into temporary folders, loads them with load_boundary_file and compares
 * the whole reply or error text, so key order, number format and wording all count. Further tests
 * hold the polygons read straight from a blob against the same blob read by way of GeoJSON text,
 * and mix coordinate systems in one file. The last ones cover files that are absent or no
 * GeoPackage, files in WAL mode with and without an open writer, and views that never stop giving
 * rows.
 */
#include "boundary/geopackage.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "boundary/geopackage_fixture.hpp"
#include "boundary/loading.hpp"
#include "core/replies.hpp"
#include "platform/geopackage/geometry_blob.hpp"
#include "support/foreign_limit.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using veltrane::test_support::TempFolder;

// Three corners and the first again, which closes the ring. kSmall lies apart from it, so the
// bounding box of a reply tells which of the two were read.
const Points kSquare = {{-76, 45}, {-75, 45}, {-75, 46}, {-76, 45}};
constexpr const char* kSquareText = "[[[-76.0,45.0],[-75.0,45.0],[-75.0,46.0],[-76.0,45.0]]]";
const Points kSmall = {{-70, 40}, {-69, 40}, {-69, 41}, {-70, 40}};
constexpr const char* kSmallText = "[[[-70.0,40.0],[-69.0,40.0],[-69.0,41.0],[-70.0,40.0]]]";

// The result is compared as text, so the keys stand in the order of the reply, with no spaces
// between them.
std::string polygon_feature(const std::string& coordinates) {
  return R"({"geometry":{"coordinates":)" + coordinates +
         R"(,"type":"Polygon"},"properties":null,"type":"Feature"})";
}

// The name is fixed, so the file loaded must be called basin.gpkg. The count comes from the
// features given; the bounding box is passed in as text because nothing here computes it.
std::string reply_of(const std::vector<std::string>& features, const std::string& bbox) {
  std::string joined;
  for (const std::string& feature : features)
    joined += (joined.empty() ? "" : ",") + feature;
  return R"({"name":"basin","sourceFormat":"GeoPackage","featureCount":)" +
         std::to_string(features.size()) + R"(,"geojson":{"features":[)" + joined +
         R"(],"type":"FeatureCollection"},"bbox":)" + bbox + "}";
}

// A reply with warnings whose texts need no escape.
std::string with_warnings(std::string reply, const std::vector<std::string>& warnings) {
  std::string list;
  for (const std::string& warning : warnings)
    list += (list.empty() ? "\"" : ",\"") + warning + "\"";
  // Takes off the closing brace so that the warnings become the last key, then puts the brace
  // back; the reply must therefore end with its outer brace.
  reply.pop_back();
  return reply + R"(,"warnings":[)" + list + "]}";
}

// Only the type of a curve is read, so its WKB need hold no more.
std::string curve_blob_wkb(std::uint32_t type) {
  std::string wkb(1, '\x01');
  wkb_u32(wkb, type);
  return wkb;
}
std::string curve_blob(std::uint32_t type) {
  return gpkg_blob(curve_blob_wkb(type));
}
// A WKB point has no count: its two numbers follow the type directly.
std::string point_blob() {
  std::string wkb(1, '\x01');
  wkb_u32(wkb, 1);
  wkb_f64(wkb, -75.5);
  wkb_f64(wkb, 45.5);
  return gpkg_blob(wkb);
}

// One blob has an envelope and the other has none, so cases that use both read headers of two
// lengths. Globals of one file are initialised from top to bottom, so these must stay below
// kSquare and kSmall and above kGpkgCases, which copies them.
const std::string kSquareBlob = gpkg_blob(wkb_polygon(3, {kSquare}));
const std::string kSmallBlob = gpkg_blob(wkb_polygon(3, {kSmall}), false, false);

// One file to write and the text its load must give: the whole reply, or the whole error message.
struct GpkgCase {
  const char* label;
  std::vector<GpkgTable> tables;
  std::string expected;
};

// In the first case table b is written before a, yet a's square comes first in the reply, and the
// box spans both: -76 and 46 from kSquare, 40 and -69 from kSmall. One curved polygon leaves out
// its whole table, so the kSmall beside it is absent from the reply too. With no polygon from
// another table, the same finding is an error instead of a warning. The systems -1 and 70000 are
// refused by bare number, while 65000, which fits in 16 bits, is refused as an EPSG code.
const GpkgCase kGpkgCases[] = {
    {"tables in name order, NULL geometries left out",
     {{"b", 4326, {kSmallBlob}}, {"a", 4326, {std::nullopt, kSquareBlob}}},
     reply_of({polygon_feature(kSquareText), polygon_feature(kSmallText)},
              "[-76.0,40.0,-69.0,46.0]")},
    {"srs_id 0 is longitude and latitude",
     {{"t", 0, {kSquareBlob}}},
     reply_of({polygon_feature(kSquareText)}, "[-76.0,45.0,-75.0,46.0]")},
    {"an empty geometry adds a feature without positions",
     {{"t", 4326, {gpkg_blob(wkb_polygon(3, {}), true), kSquareBlob}}},
     reply_of({polygon_feature("[]"), polygon_feature(kSquareText)}, "[-76.0,45.0,-75.0,46.0]")},
    {"Z keeps its heights, M and ZM lose their measures, EWKB flags are read",
     {{"t",
       4326,
       {gpkg_blob(
            wkb_polygon(1003, {{{-76, 45, 10}, {-75, 45, 11}, {-75, 46, 12}, {-76, 45, 10}}})),
        gpkg_blob(wkb_polygon(2003, {{{-76, 45, 7}, {-75, 45, 7}, {-75, 46, 7}, {-76, 45, 7}}})),
        gpkg_blob(wkb_polygon(
            3003, {{{-76, 45, 1, 7}, {-75, 45, 2, 7}, {-75, 46, 3, 7}, {-76, 45, 1, 7}}})),
        gpkg_blob(wkb_polygon(0xA0000003u, {{{-76, 45, 5}, {-75, 46, 5}, {-76, 45, 5}}}))}}},
     reply_of({polygon_feature("[[[-76.0,45.0,10.0],[-75.0,45.0,11.0],[-75.0,46.0,12.0],"
                               "[-76.0,45.0,10.0]]]"),
               polygon_feature(kSquareText),
               polygon_feature("[[[-76.0,45.0,1.0],[-75.0,45.0,2.0],[-75.0,46.0,3.0],"
                               "[-76.0,45.0,1.0]]]"),
               polygon_feature("[[[-76.0,45.0,5.0],[-75.0,46.0,5.0],[-76.0,45.0,5.0]]]")},
              "[-76.0,45.0,-75.0,46.0]")},
    {"the polygon of a collection is kept",
     {{"t",
       4326,
       {gpkg_blob(wkb_collection({wkb_line({{0, 0}, {1, 1}}), wkb_polygon(3, {kSquare})}))}}},
     reply_of({polygon_feature(kSquareText)}, "[-76.0,45.0,-75.0,46.0]")},
    {"a table name with a double quote",
     {{"my \"basin\"", 4326, {kSquareBlob}}},
     reply_of({polygon_feature(kSquareText)}, "[-76.0,45.0,-75.0,46.0]")},
    {"lines only",
     {{"t", 4326, {gpkg_blob(wkb_line({{0, 0}, {1, 1}}))}}},
     "invalid input: The file does not contain polygon or multipolygon "
     "features."},
    {"no feature table",
     {},
     "invalid input: No vector feature tables were found in the GeoPackage."},
    {"srs_id -1",
     {{"t", -1, {kSquareBlob}}},
     "invalid input: GeoPackage SRS -1 is not supported. Export the boundary "
     "to WGS84 / "
     "EPSG:4326."},
    {"srs_id past 16 bits",
     {{"t", 70000, {kSquareBlob}}},
     "invalid input: GeoPackage SRS 70000 is not supported. Export the "
     "boundary to WGS84 / "
     "EPSG:4326."},
    {"srs_id unknown to the EPSG table",
     {{"t", 65000, {kSquareBlob}}},
     "invalid input: GeoPackage SRS EPSG:65000 is not supported for automatic "
     "reprojection. "
     "Export the boundary to WGS84 / EPSG:4326."},
    {"a table missing from gpkg_geometry_columns",
     {{"lost", std::nullopt, {kSquareBlob}}},
     "invalid input: GeoPackage table 'lost' does not declare a spatial "
     "reference."},
    {"curved lines add nothing, like lines",
     {{"a_rivers", 4326, {curve_blob(8), curve_blob(9), curve_blob(1011), curve_blob(0x80000008u)}},
      {"b_basin", 4326, {kSquareBlob}}},
     reply_of({polygon_feature(kSquareText)}, "[-76.0,45.0,-75.0,46.0]")},
    {"curved lines only",
     {{"rivers", 4326, {curve_blob(11)}}},
     "invalid input: The file does not contain polygon or multipolygon "
     "features."},
    {"a table of curved polygons is left out, named in a warning",
     {{"a_basin", 4326, {kSquareBlob}},
      {"b_lakes", 4326, {kSmallBlob, curve_blob(10)}},
      {"c_islands", 4326, {curve_blob(12), kSmallBlob}}},
     with_warnings(reply_of({polygon_feature(kSquareText)}, "[-76.0,45.0,-75.0,46.0]"),
                   {"Left out: GeoPackage table 'b_lakes' holds curved polygons (CurvePolygon), "
                    "which cannot be read. Export it with straight segments (for example ogr2ogr "
                    "-nlt MULTIPOLYGON, or Save As in QGIS with curves segmentized) and load "
                    "that file.",
                    "Left out: GeoPackage table 'c_islands' holds curved polygons (MultiSurface), "
                    "which cannot be read. Export it with straight segments (for example ogr2ogr "
                    "-nlt MULTIPOLYGON, or Save As in QGIS with curves segmentized) and load "
                    "that file."})},
    {"a table of curved polygons beside lines only",
     {{"a_rivers", 4326, {gpkg_blob(wkb_line({{0, 0}, {1, 1}}))}},
      {"b_lakes", 4326, {kSquareBlob, curve_blob(10)}}},
     "invalid input: GeoPackage table 'b_lakes' holds curved polygons "
     "(CurvePolygon), which "
     "cannot be read. Export it with straight segments (for example ogr2ogr "
     "-nlt MULTIPOLYGON, or "
     "Save As in QGIS with curves segmentized) and load that file."},
    {"a measured multi-surface in 3D",
     {{"lakes", 4326, {curve_blob(3012)}}},
     "invalid input: GeoPackage table 'lakes' holds curved polygons "
     "(MultiSurface ZM), which "
     "cannot be read. Export it with straight segments (for example ogr2ogr "
     "-nlt MULTIPOLYGON, or "
     "Save As in QGIS with curves segmentized) and load that file."},
    {"a curve inside a collection",
     {{"t", 4326, {gpkg_blob(wkb_collection({curve_blob_wkb(8)}))}}},
     "invalid input: Invalid GeoPackage geometry: curve and surface geometries "
     "are not supported "
     "(type 8)"},
    {"a triangle",
     {{"t", 4326, {curve_blob(17)}}},
     "invalid input: Invalid GeoPackage geometry: curve and surface geometries "
     "are not supported "
     "(type 17)"},
    {"points in a system of their own add nothing before it is looked at",
     {{"a_points", 100000, {point_blob()}}, {"b_basin", 4326, {kSquareBlob}}},
     reply_of({polygon_feature(kSquareText)}, "[-76.0,45.0,-75.0,46.0]")},
    {"points only, in a system unknown to PROJ",
     {{"points", 65000, {point_blob()}}},
     "invalid input: The file does not contain polygon or multipolygon "
     "features."},
    {"a count past the end",
     {{"t", 4326, {gpkg_blob(std::string("\x01\x03\x00\x00\x00\xff\xff\xff\x0f", 9))}}},
     "invalid input: Invalid GeoPackage geometry: a count runs past the end"},
    {"not a GeoPackage blob",
     {{"t", 4326, {std::string("XY\0\0\0\0\0\0", 8)}}},
     "invalid input: Invalid GeoPackage geometry: the blob does not start with "
     "\"GP\""},
    {"collections nested past the budget",
     {{"t", 4326, {[] {
         // The loop runs once more than the budget: a budget of 2 would give three collections
         // around the polygon. The innermost geometry is one that loads elsewhere, so only the
         // depth can cause the refusal.
         std::string wkb = wkb_polygon(3, {kSquare});
         for (int i = 0; i <= geopackage::kCollectionNestingBudget; ++i)
           wkb = wkb_collection({wkb});
         return gpkg_blob(wkb);
       }()}}},
     "invalid input: Invalid GeoPackage geometry: geometry collections nest "
     "too deeply"},
};

TEST(GeoPackageBoundary, ReadsFeatureTables) {
  for (const GpkgCase& c : kGpkgCases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    // The file's stem becomes the name in the reply, which reply_of expects to be basin.
    const fs::path path = folder.path() / "basin.gpkg";
    write_geopackage(path, c.tables);
    auto boundary = load_boundary_file(path);
    // Reply and error share one comparison, so a load that succeeds where an error is expected
    // shows its reply in the failure.
    EXPECT_EQ(boundary ? *boundary_reply_text(*boundary) : boundary.error().message(), c.expected);
  }
}

// A UTM 17N box, and the bounds PROJ's cs2cs gives for its corners.
const Points kUtmBox = {
    {500000, 5000000}, {600000, 5000000}, {600000, 5100000}, {500000, 5100000}, {500000, 5000000}};

// The numbers of each ring, as the text road reads them.
std::vector<std::vector<std::vector<double>>> rings_by_text(const std::string& blob) {
  // A blob that cannot be converted or parsed gives an empty list. That differs from an empty
  // polygon, which still adds one entry without rings.
  auto text = geopackage::geometry_blob_to_geojson(std::as_bytes(std::span(blob)));
  if (!text) return {};
  auto document = parse_geojson(*text);
  if (!document) return {};
  std::vector<std::vector<std::vector<double>>> polygons;
  const Geometry& geometry = std::get<Geometry>(*document);
  // Each ring becomes one flat row of numbers: kSquare gives eight, and its form with heights
  // gives twelve. How many belong to a position is not kept.
  const auto add = [&](const PolygonRings& rings) {
    auto& polygon = polygons.emplace_back();
    for (const Positions& ring : rings)
      polygon.emplace_back(ring.numbers().begin(), ring.numbers().end());
  };
  if (const auto* polygon = std::get_if<Polygon>(&geometry.shape)) add(polygon->coordinates);
  if (const auto* multi = std::get_if<MultiPolygon>(&geometry.shape)) {
    for (const PolygonRings& rings : multi->coordinates)
      add(rings);
  }
  return polygons;
}

// A multipolygon has the layout of a collection, a count and then whole members, and differs only
// in its type code.
std::string wkb_multipolygon(const std::vector<std::string>& members) {
  std::string out = wkb_collection(members);
  // Byte 0 is the byte order and byte 1 the lowest byte of the little-endian type, so this turns 7
  // into 6.
  out[1] = '\x06';
  return out;
}

// Two ways of reading a blob must agree wherever the direct one gives a result. Where it gives
// none, the test checks only that, whether the blob is valid but unsuited, such as a collection,
// or broken, such as a count past the end.
TEST(GeoPackageBoundary, PolygonsReadAsNumbersAsTheirTextReads) {
  const Points kSquareZ = {{-76, 45, 1}, {-75, 45, 2}, {-75, 46, 3}, {-76, 45, 1}};
  // The measure 9 must appear in neither reading; the rings come out as those of kSquareZ.
  const Points kSquareZm = {{-76, 45, 1, 9}, {-75, 45, 2, 9}, {-75, 46, 3, 9}, {-76, 45, 1, 9}};
  const struct {
    const char* label;
    std::string blob;
    bool as_numbers;  // false: left to the text road
  } cases[] = {
      {"a polygon with a hole", gpkg_blob(wkb_polygon(3, {kSquare, kSmall})), true},
      {"a polygon with heights", gpkg_blob(wkb_polygon(1003, {kSquareZ})), true},
      {"a measured polygon with heights", gpkg_blob(wkb_polygon(3003, {kSquareZm})), true},
      {"an EWKB polygon with heights", gpkg_blob(wkb_polygon(0xA0000003u, {kSquareZ})), true},
      {"an empty polygon", gpkg_blob(wkb_polygon(3, {}), true), true},
      {"a multipolygon",
       gpkg_blob(wkb_multipolygon({wkb_polygon(3, {kSquare}), wkb_polygon(3, {kSmall})})), true},
      {"a multipolygon of members with and without heights",
       gpkg_blob(wkb_multipolygon({wkb_polygon(3, {kSquare}), wkb_polygon(1003, {kSquareZ})})),
       false},
      {"a position without numbers",
       gpkg_blob(wkb_polygon(3, {{{std::nan(""), std::nan("")}, {-75, 45}, {-76, 45}}})), false},
      {"a collection", gpkg_blob(wkb_collection({wkb_polygon(3, {kSquare})})), false},
      {"a count past the end", gpkg_blob(std::string("\x01\x03\x00\x00\x00\xff\xff\xff\x0f", 9)),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto numbers = geopackage::geometry_blob_polygons(std::as_bytes(std::span(c.blob)));
    // Checked in both directions: a blob meant for the text road fails the test if it is read as
    // numbers. The ASSERT ends the test at the first case that differs.
    ASSERT_EQ(numbers.has_value(), c.as_numbers);
    if (numbers) {
      // Numbers are compared without a tolerance, along with the order and grouping of the rings.
      EXPECT_EQ(numbers->polygons, rings_by_text(c.blob));
    }
  }
}

TEST(GeoPackageBoundary, ConvertsEachTableFromItsOwnSystem) {
  TempFolder folder;
  const fs::path path = folder.path() / "basin.gpkg";
  // Each table adds two of the bounds. The UTM box gives the west, since easting 500000 is the
  // zone's central meridian of -81, and the north, 46.05. The square in degrees gives the south,
  // 45, and the east, -75. Using one table's system for both would move the box.
  write_geopackage(path, {{"a_utm", 32617, {gpkg_blob(wkb_polygon(3, {kUtmBox}))}},
                          {"b_lonlat", 4326, {kSquareBlob}}});
  auto boundary = load_boundary_file(path);
  ASSERT_TRUE(boundary) << boundary.error().message();
  EXPECT_EQ(boundary->fields.feature_count, 2u);
  const BoundingBox expected = {-81.0, 45.0, -75.0, 46.053574369777};
  // A billionth of a degree is about a tenth of a millimetre on the ground.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(boundary->fields.bbox[i], expected[i], 1e-9) << "bound " << i;
}

// Two failures that must come back as a DatabaseError: a path with no file, and a sound SQLite
// file without the GeoPackage tables.
TEST(GeoPackageBoundary, RefusesWhatIsNoGeoPackage) {
  TempFolder folder;
  const fs::path missing = folder.path() / "missing.gpkg";
  auto absent = load_boundary_file(missing);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is<DatabaseError>()) << absent.error().message();
  // SQLite creates an absent database when opened in its default mode, so a load must not leave an
  // empty file at a mistyped path.
  EXPECT_FALSE(fs::exists(missing));

  const fs::path plain = folder.path() / "plain.gpkg";
  // One table is enough to make this a real database on disk, so the load gets as far as looking
  // for gpkg_contents.
  ASSERT_TRUE(sqlite::Connection::open(plain)->exec("CREATE TABLE x (y)"));
  auto no_contents = load_boundary_file(plain);
  ASSERT_FALSE(no_contents);
  EXPECT_TRUE(no_contents.error().is<DatabaseError>()) << no_contents.error().message();
}

// A GeoPackage in WAL mode, as its writer left it, loads from a read-only
// folder and leaves no -wal or -shm beside it. As root the folder stays
// writable, and only the companions are shown.
TEST(GeoPackageBoundary, AWalFileLoadsFromAReadOnlyFolderAndLeavesNothing) {
  TempFolder folder;
  const fs::path inner = folder.path() / "picked";
  fs::create_directory(inner);
  const fs::path path = inner / "basin.gpkg";
  write_geopackage(path, {{"t", 4326, {kSquareBlob}}});
  // WAL mode is recorded in the database file, so it outlasts this connection, which is a
  // temporary and ends with the statement.
  ASSERT_TRUE(sqlite::Connection::open(path)->exec("PRAGMA journal_mode=WAL"));
  // The folder can still be listed and entered, but no file can be created in it, and SQLite
  // normally needs a -shm file beside a database in WAL mode.
  if (geteuid() != 0) fs::permissions(inner, fs::perms::owner_read | fs::perms::owner_exec);
  auto boundary = load_boundary_file(path);
  // Comes before the assertions because a failed ASSERT_TRUE leaves the test at once, and files in
  // a folder without write permission cannot be deleted.
  fs::permissions(inner, fs::perms::owner_all);
  ASSERT_TRUE(boundary) << boundary.error().message();
  EXPECT_EQ(boundary->fields.feature_count, 1u);
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(path.string() + "-shm"));
}

// A writer that holds the file open, as an editing program does, with a delete committed to its
// -wal and not yet put into the file.
TEST(GeoPackageBoundary, ReadsWhatAnOpenWriterCommittedToItsWal) {
  TempFolder folder;
  const fs::path path = folder.path() / "basin.gpkg";
  write_geopackage(path, {{"t", 4326, {kSquareBlob, kSmallBlob, kSquareBlob}}});
  // Must stay open to the end of the test: when the last connection closes, SQLite moves the -wal
  // into the file and deletes it.
  auto writer = sqlite::Connection::open(path);
  ASSERT_TRUE(writer);
  // With automatic checkpoints off, the delete stays in the -wal. The row with fid 2 is
  // kSmallBlob, the second one written, and the main file still holds all three.
  ASSERT_TRUE(
      writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                   "DELETE FROM t WHERE fid = 2"));
  const fs::path wal = path.string() + "-wal";
  // Taken before any load, so that the checks below can tell whether loading changed either file.
  const std::uintmax_t size = fs::file_size(path);
  const std::uintmax_t wal_size = fs::file_size(wal);

  auto committed = load_boundary_file(path);
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_EQ(committed->fields.feature_count, 2u);
  EXPECT_TRUE(committed->warnings.empty());
  // The box is that of kSquare alone; had the deleted row been read, it would reach down to 40 and
  // east to -69.
  EXPECT_EQ(committed->fields.bbox, (BoundingBox{-76.0, 45.0, -75.0, 46.0}));

  // Too large to copy: the file as it stands, with a warning.
  BoundaryLimits limits = kBoundaryLimits;
  // One byte less than the file and its -wal together, so the copy is refused by the narrowest
  // margin.
  limits.max_geopackage_copy_bytes = size + wal_size - 1;
  auto as_it_stands = load_boundary_file(path, limits);
  ASSERT_TRUE(as_it_stands) << as_it_stands.error().message();
  // The main file read without its -wal still has the deleted row, hence three features and a
  // warning.
  EXPECT_EQ(as_it_stands->fields.feature_count, 3u);
  ASSERT_EQ(as_it_stands->warnings.size(), 1u);
  EXPECT_NE(as_it_stands->warnings.front().find("not yet saved into the file"), std::string::npos);

  // Unchanged sizes show that neither load moved the -wal into the file or cut it short.
  EXPECT_EQ(fs::file_size(path), size);
  EXPECT_EQ(fs::file_size(wal), wal_size);
  // The writer can still commit after both loads, and a load under the usual limits sees both
  // deletes: three rows less two.
  ASSERT_TRUE(writer->exec("DELETE FROM t WHERE fid = 3"));
  auto after = load_boundary_file(path);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->fields.feature_count, 1u);
}

// Replaces parts of a valid GeoPackage with views over a recursive query that has no end, each of
// which would hang a reader without a deadline. All three must stop with the same message.
TEST(GeoPackageBoundary, AnEndlessViewStopsAtTheReadDeadline) {
  TempFolder folder;
  BoundaryLimits limits = kBoundaryLimits;
  limits.geopackage_read_time = test_support::kShortForeignLimit;
  // Counts up from 1 with no WHERE or LIMIT to end it; each case adds its own SELECT over n.
  constexpr const char* kCounting =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ";
  // The first two cases give rows without end, so a check between rows could stop them. In the
  // third, count(*) must finish before its first row appears, so the deadline has to interrupt a
  // step that is still running. The first case keeps the geometry in seed and names its view
  // basin, so gpkg_contents still points to it.
  const struct {
    const char* label;
    std::string sql;
  } cases[] = {
      {"feature rows without end",
       "CREATE TABLE seed AS SELECT geom FROM basin; DROP TABLE basin; CREATE "
       "VIEW basin AS " +
           std::string(kCounting) + "SELECT x AS fid, (SELECT geom FROM seed) AS geom FROM n"},
      {"feature tables without end",
       "DROP TABLE gpkg_contents; CREATE VIEW gpkg_contents AS " + std::string(kCounting) +
           "SELECT 'basin' AS table_name, 'features' AS data_type FROM n"},
      {"a geometry column never ready",
       "DROP TABLE gpkg_geometry_columns; CREATE VIEW gpkg_geometry_columns "
       "AS " +
           std::string(kCounting) +
           "SELECT 'basin' AS table_name, 'geom' AS column_name, count(*) AS "
           "srs_id FROM n"},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so each label also serves as a file name and must differ from
    // the others.
    const fs::path path = folder.path() / (std::string(c.label) + ".gpkg");
    write_geopackage(path, {{"basin", 4326, {kSquareBlob}}});
    // Creating a view does not run its query, so this returns although the query has no end.
    ASSERT_TRUE(sqlite::Connection::open(path)->exec(c.sql)) << c.label;
    auto loaded = load_boundary_file(path, limits);
    ASSERT_FALSE(loaded) << c.label;
    EXPECT_EQ(loaded.error().message(),
              "invalid input: Reading the GeoPackage took longer than the "
              "limit of 200 ms and was "
              "stopped. Export the watershed to a GeoPackage of plain feature "
              "tables, simplified "
              "if it is large, and try again.")
        << c.label;
  }
}

}  // namespace
}  // namespace veltrane::boundary
