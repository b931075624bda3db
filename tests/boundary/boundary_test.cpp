/*
 * Writes small boundary files into a temporary folder, loads them with load_boundary_file and
 * compares the whole reply text, or the whole error message, with an expected string. Most GeoJSON
 * inputs are rows of a table run by one loop, and a second table does the same for file names.
 * Other tests build a FeatureCollection in memory to check the GeoJSON writer and boundary_extent
 * with numbers that JSON text cannot carry. Replies are compared character by character, so key
 * order, number format and error columns are all part of what is checked.
 */
#include "boundary/loading.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/replies.hpp"

#include "support/temp_folder.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;

using veltrane::test_support::TempFolder;

// The reply text of a load, or the message the command would answer with.
std::string outcome(const fs::path& path) {
  // Success and failure both come back as a plain string, so one expected field in a table row can
  // hold either a reply or an error message.
  auto boundary = load_boundary_file(path);
  if (!boundary) return boundary.error().message();
  return *boundary_reply_text(*boundary);
}

// Gives only brackets, twice as many characters as the depth: 3 gives [[[]]]. The opening brackets
// come first, so the column of a depth error can be counted straight from the start of this text.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Each collection adds two levels of JSON nesting, its object and its geometries array, and the
// innermost array stays empty. A depth of 64 therefore makes 128 levels.
std::string nested_collections(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += R"({"type":"GeometryCollection","geometries":[)";
  // Closes what the first loop opened, once for each collection. If the two counts differed, a
  // case could fail as broken JSON instead of at the nesting limit.
  for (int i = 0; i < depth; ++i)
    text += "]}";
  return text;
}

// The ring is closed by repeating its first position, and its extent is 0 to 1 on both axes. The
// text is 60 characters long, which the expected error columns count on: with " x" added after it,
// the stray x stands at column 62. Changing this text means recounting those columns.
constexpr const char* kSquare = R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})";

// The reply for a file that holds kSquare, as a bare geometry or as a feature with `properties`.
std::string square_reply(const std::string& name = "case", const std::string& properties = "null") {
  // Spells out the exact text of the reply. Inside the GeoJSON the keys stand in alphabetical
  // order whatever the input order was, and whole numbers gain a decimal, so 0 becomes 0.0. The
  // bounds are west, south, east, north. The name and the properties are pasted in as they are, so
  // the caller must pass text that is already valid inside JSON.
  return R"({"name":")" + name +
         R"(","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[{"geometry":)"
         R"({"coordinates":[[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]],"type":"Polygon"},)"
         R"("properties":)" +
         properties +
         R"(,"type":"Feature"}],"type":"FeatureCollection"},"bbox":[0.0,0.0,1.0,1.0]})";
}

// A reply with one warning, whose text needs no escape.
std::string with_warning(std::string reply, const std::string& warning) {
  // Takes off the closing brace so that the warnings become the last member of the same object;
  // the brace is put back after the list. The reply must therefore end in its own closing brace,
  // with nothing after it.
  reply.pop_back();
  return reply + R"(,"warnings":[")" + warning + "\"]}";
}

// These messages are compared in full, prefix included, so a change of wording in the loader has
// to be made here too.
constexpr const char* kNoPolygons =
    "invalid input: The file does not contain polygon or multipolygon features.";
constexpr const char* kProjected =
    "invalid input: Boundary coordinates are outside the range of longitude and latitude "
    "(-180 to 180, -90 to 90) and may be projected. Export the watershed in WGS84 / EPSG:4326 "
    "(longitude and latitude).";
// Expected both from files whose rings hold no usable position and from direct calls of
// boundary_extent with bounds that are not finite.
constexpr const char* kNoExtent = "invalid input: Could not determine the boundary extent.";

// One row of the GeoJSON table. The content is a std::string of raw bytes, since some rows hold a
// byte order mark or bytes that are not UTF-8.
struct GeoJsonCase {
  const char* label;
  std::string content;
  std::string expected;  // the reply text, or the error message
};

// Error columns count characters from 1, and the nesting limit is met at the 128th open bracket or
// brace. With 125 arrays under "deep", the feature and its properties bring the depth to 127,
// which passes. With 126, the last opening bracket is level 128: 111 characters stand before the
// arrays, so the error is at column 111 + 126 = 237. In the same way {"foo": is 7 characters and
// one level, so its 127th bracket fails at column 134. For 64 nested collections of 43 opening
// characters each, the column is 64 * 43 = 2752.
const GeoJsonCase kGeoJsonCases[] = {
    {"feature collection keeps polygons, drops points, null geometries and its own members",
     R"({"type":"FeatureCollection","bbox":[0,0,9,9],"name":"top","features":[)"
     R"({"type":"Feature","id":7,"properties":{"name":"Rivière A"},"geometry":{"type":"Polygon",)"
     R"("coordinates":[[[-75.5,45.25],[-75,45.25],[-75,45.75],[-75.5,45.25]]]}},)"
     R"({"type":"Feature","properties":null,"geometry":{"type":"Point","coordinates":[-75,45]}},)"
     R"({"type":"Feature","properties":{},"geometry":null}]})",
     R"({"name":"case","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[)"
     R"({"geometry":{"coordinates":[[[-75.5,45.25],[-75.0,45.25],[-75.0,45.75],[-75.5,45.25]]],)"
     R"("type":"Polygon"},"id":7,"properties":{"name":"Rivière A"},"type":"Feature"}],)"
     R"("type":"FeatureCollection"},"bbox":[-75.5,45.25,-75.0,45.75]})"},
    {"bare feature keeps its members and its holes",
     R"({"type":"Feature","title":"Upper reach","bbox":[-76,44,-75,45],"properties":)"
     R"({"area":12.5},"geometry":{"type":"MultiPolygon","coordinates":[[[[-76,44],[-75,44],)"
     R"([-75,45],[-76,44]],[[-75.75,44.25],[-75.25,44.25],[-75.25,44.5],[-75.75,44.25]]]]}})",
     R"({"name":"case","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[)"
     R"({"bbox":[-76.0,44.0,-75.0,45.0],"geometry":{"coordinates":[[[[-76.0,44.0],[-75.0,44.0],)"
     R"([-75.0,45.0],[-76.0,44.0]],[[-75.75,44.25],[-75.25,44.25],[-75.25,44.5],[-75.75,44.25]]]],)"
     R"("type":"MultiPolygon"},"properties":{"area":12.5},"title":"Upper reach",)"
     R"("type":"Feature"}],"type":"FeatureCollection"},"bbox":[-76.0,44.0,-75.0,45.0]})"},
    {"bare geometry becomes a feature with null properties", kSquare, square_reply()},
    {"a leading byte order mark is skipped", std::string("\xEF\xBB\xBF") + kSquare, square_reply()},
    {"a byte order mark alone is an empty file", "\xEF\xBB\xBF",
     "invalid input: Invalid GeoJSON: EOF while parsing a value at line 1 column 0"},
    {"type may come last, heights are carried along",
     R"({"coordinates":[[[10,20,300],[11,20,300],[11,21,300],[10,20,300]]],"type":"Polygon"})",
     R"({"name":"case","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[)"
     R"({"geometry":{"coordinates":[[[10.0,20.0,300.0],[11.0,20.0,300.0],[11.0,21.0,300.0],)"
     R"([10.0,20.0,300.0]]],"type":"Polygon"},"properties":null,"type":"Feature"}],)"
     R"("type":"FeatureCollection"},"bbox":[10.0,20.0,11.0,21.0]})"},
    {"geometry collection with one polygon keeps that polygon and its bbox",
     R"({"type":"Feature","properties":null,"geometry":{"type":"GeometryCollection",)"
     R"("bbox":[0,0,5,5],"geometries":[{"type":"Polygon","bbox":[1,1,2,2],"coordinates":)"
     R"([[[1,1],[2,1],[2,2],[1,1]]]},{"type":"LineString","coordinates":[[0,0],[5,5]]}]}})",
     R"({"name":"case","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[)"
     R"({"geometry":{"bbox":[1.0,1.0,2.0,2.0],"coordinates":[[[1.0,1.0],[2.0,1.0],[2.0,2.0],)"
     R"([1.0,1.0]]],"type":"Polygon"},"properties":null,"type":"Feature"}],)"
     R"("type":"FeatureCollection"},"bbox":[1.0,1.0,2.0,2.0]})"},
    {"geometry collection of several polygons becomes one multipolygon, counted once",
     R"({"type":"GeometryCollection","geometries":[{"type":"Polygon","coordinates":)"
     R"([[[0,0],[1,0],[1,1],[0,0]]]},{"type":"GeometryCollection","geometries":[)"
     R"({"type":"MultiPolygon","coordinates":[[[[2,2],[3,2],[3,3],[2,2]]]]},)"
     R"({"type":"Point","coordinates":[9,9]}]}]})",
     R"({"name":"case","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[)"
     R"({"geometry":{"coordinates":[[[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]],)"
     R"([[[2.0,2.0],[3.0,2.0],[3.0,3.0],[2.0,2.0]]]],"type":"MultiPolygon"},)"
     R"("properties":null,"type":"Feature"}],"type":"FeatureCollection"},)"
     R"("bbox":[0.0,0.0,3.0,3.0]})"},
    {"points and lines only",
     R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":null,)"
     R"("geometry":{"type":"Point","coordinates":[1,1]}},{"type":"Feature","properties":null,)"
     R"("geometry":{"type":"MultiLineString","coordinates":[[[0,0],[1,1]]]}}]})",
     kNoPolygons},
    {"collection of empty collections",
     R"({"type":"GeometryCollection","geometries":[{"type":"GeometryCollection",)"
     R"("geometries":[]},{"type":"MultiPolygon","coordinates":[]},)"
     R"({"type":"MultiPolygon","coordinates":[]}]})",
     kNoPolygons},
    {"empty feature collection", R"({"type":"FeatureCollection","features":[]})", kNoPolygons},
    {"empty file", "",
     "invalid input: Invalid GeoJSON: EOF while parsing a value at line 1 column 0"},
    {"invalid JSON", "{\"type\":\"Polygon\",\n\"coordinates\":[[[0,0],[1,1]]",
     "invalid input: Invalid GeoJSON: EOF while parsing a list at line 2 column 28"},
    {"top level is not an object", "[1,2]",
     "invalid input: Invalid GeoJSON: invalid type: sequence, expected a GeoJSON object at line 1 "
     "column 0"},
    {"unknown type", R"({"coordinates":[],"type":"Circle"})",
     "invalid input: Invalid GeoJSON: unknown variant `Circle`, expected one of `Point`, "
     "`MultiPoint`, `LineString`, `MultiLineString`, `Polygon`, `MultiPolygon`, "
     "`GeometryCollection`, `Feature`, `FeatureCollection` at line 1 column 33"},
    {"missing type", R"({"coordinates":[]})",
     "invalid input: Invalid GeoJSON: missing field `type` at line 1 column 18"},
    {"repeated type", R"({"type":"Polygon","type":"Polygon","coordinates":[]})",
     "invalid input: Invalid GeoJSON: duplicate field `type` at line 1 column 25"},
    {"geometry without coordinates", R"({"type":"Polygon"})",
     "invalid input: Invalid GeoJSON: missing field `coordinates` at line 1 column 18"},
    {"a geometry where a feature belongs",
     R"({"type":"FeatureCollection","features":[{"type":"Polygon","coordinates":[]}]})",
     "invalid input: Invalid GeoJSON: unknown variant `Polygon`, expected `Feature` at line 1 "
     "column 57"},
    {"coordinates one level short", R"({"type":"Polygon","coordinates":[[1,2]]})",
     "invalid input: Invalid GeoJSON: invalid type: integer `1`, expected a position at line 1 "
     "column 35"},
    {"an id that is neither a string nor a number",
     R"({"type":"Feature","id":[1],"properties":null,"geometry":null})",
     "invalid input: Invalid GeoJSON: invalid type: sequence, expected a string, a number or null "
     "at line 1 column 23"},
    {"properties that are not an object", R"({"type":"Feature","properties":[1],"geometry":null})",
     "invalid input: Invalid GeoJSON: invalid type: sequence, expected a map or null at line 1 "
     "column 31"},
    {"trailing characters", std::string(kSquare) + " x",
     "invalid input: Invalid GeoJSON: trailing characters at line 1 column 62"},
    {"projected coordinates",
     R"({"type":"Polygon","coordinates":[[[500000,5000000],[600000,5000000],)"
     R"([600000,5100000],[500000,5000000]]]})",
     kProjected},
    {"latitude exactly 90 passes",
     R"({"type":"Polygon","coordinates":[[[-180,80],[180,80],[180,90],[-180,80]]]})",
     R"({"name":"case","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[)"
     R"({"geometry":{"coordinates":[[[-180.0,80.0],[180.0,80.0],[180.0,90.0],[-180.0,80.0]]],)"
     R"("type":"Polygon"},"properties":null,"type":"Feature"}],"type":"FeatureCollection"},)"
     R"("bbox":[-180.0,80.0,180.0,90.0]})"},
    {"latitude past 90 fails",
     R"({"type":"Polygon","coordinates":[[[-75,80],[-74,80],[-74,90.000001],[-75,80]]]})",
     kProjected},
    {"empty rings", R"({"type":"Polygon","coordinates":[[],[]]})", kNoExtent},
    {"positions of one number", R"({"type":"Polygon","coordinates":[[[5],[6],[]]]})", kNoExtent},
    {"127 levels are read",
     R"({"type":"Feature","geometry":)" + std::string(kSquare) + R"(,"properties":{"deep":)" +
         nested_arrays(125) + "}}",
     square_reply("case", R"({"deep":)" + nested_arrays(125) + "}")},
    {"the 128th level is refused",
     R"({"type":"Feature","geometry":)" + std::string(kSquare) + R"(,"properties":{"deep":)" +
         nested_arrays(126) + "}}",
     "invalid input: Invalid GeoJSON: recursion limit exceeded at line 1 column 237"},
    {"a deep member of a geometry without type stops at the budget",
     R"({"foo":)" + nested_arrays(200) + "}",
     "invalid input: Invalid GeoJSON: recursion limit exceeded at line 1 column 134"},
    {"a deep member of a feature without type stops at the budget",
     R"({"type":"FeatureCollection","features":[{"foo":)" + nested_arrays(200) + "}]}",
     "invalid input: Invalid GeoJSON: recursion limit exceeded at line 1 column 172"},
    {"a deep member before the type stops at the budget",
     R"({"foo":)" + nested_arrays(200) + R"(,"type":"Polygon","coordinates":[]})",
     "invalid input: Invalid GeoJSON: recursion limit exceeded at line 1 column 134"},
    {"nested geometry collections stop at the nesting budget", nested_collections(64),
     "invalid input: Invalid GeoJSON: recursion limit exceeded at line 1 column 2752"},
    {"texts that are not UTF-8 are read as Latin-1, with a warning",
     "{\"type\":\"Feature\",\"geometry\":" + std::string(kSquare) +
         ",\"properties\":{\"name\":\"Rivi\xE8re aux Rats\",\"river\":\"Rivi\u00E8re\"}}",
     with_warning(
         square_reply("case", "{\"name\":\"Rivi\u00E8re aux Rats\",\"river\":\"Rivi\u00E8re\"}"),
         "Some texts of the GeoJSON file are not UTF-8; they were read as Latin-1 (ISO 8859-1). "
         "Check accented names, or export the file as UTF-8.")},
    {"a longitude past 180 by a rounding overshoot is set on 180",
     R"({"type":"Polygon","coordinates":[[[170,-20],[180.00000000000006,-20],)"
     R"([180.00000000000006,-16],[-180.00000000000003,-90.00000000000001],[170,-20]]]})",
     R"({"name":"case","sourceFormat":"GeoJSON","featureCount":1,"geojson":{"features":[)"
     R"({"geometry":{"coordinates":[[[170.0,-20.0],[180.0,-20.0],[180.0,-16.0],[-180.0,-90.0],)"
     R"([170.0,-20.0]]],"type":"Polygon"},"properties":null,"type":"Feature"}],)"
     R"("type":"FeatureCollection"},"bbox":[-180.0,-90.0,180.0,-16.0]})"},
    {"a longitude past 180 by more than a rounding overshoot fails",
     R"({"type":"Polygon","coordinates":[[[170,-20],[180.00001,-20],[170,-16],[170,-20]]]})",
     kProjected},
};

// Each row is written under the same file name, which is why the expected replies carry the name
// "case". The Latin-1 row mixes a raw E8 byte in one text with proper UTF-8 in another, and both
// must come out as the same letter, so the decoding is chosen for each text and not for the whole
// file.
TEST(LoadBoundaryFile, ReadsGeoJsonCases) {
  TempFolder folder;
  for (const GeoJsonCase& c : kGeoJsonCases) {
    // The label is printed with a failure, and EXPECT_EQ does not stop the loop, so one run
    // reports each row that differs.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(folder.write("case.geojson", c.content)), c.expected);
  }
}

// The count is checked in two places, the loaded record and the features array of the reply,
// because a feature dropped from one but still counted in the other would mislead whoever reads
// the reply.
TEST(LoadBoundaryFile, FeatureCountMatchesTheKeptFeatures) {
  TempFolder folder;
  std::string text = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < 5; ++i) {
    if (i > 0) text += ',';
    // Even indices get the polygon and odd ones a null geometry. Of the five features, 0, 2 and 4
    // are kept and 1 and 3 are dropped, which gives the 3 expected below.
    text += i % 2 == 0
                ? R"({"type":"Feature","properties":null,"geometry":)" + std::string(kSquare) + "}"
                : R"({"type":"Feature","properties":null,"geometry":null})";
  }
  text += "]}";
  auto boundary = load_boundary_file(folder.write("three.geojson", text));
  ASSERT_TRUE(boundary) << boundary.error().message();
  EXPECT_EQ(boundary->fields.feature_count, 3u);
  auto reply = json::parse(*boundary_reply_text(*boundary));
  // These checks are fatal because the lines after them use the parsed value and the pointer,
  // which must not be touched when parsing or the lookup has failed.
  ASSERT_TRUE(reply);
  const json::Value* geojson = reply->find("geojson");
  ASSERT_NE(geojson, nullptr);
  ASSERT_EQ(geojson->kind(), json::Value::Kind::object);
  EXPECT_EQ(geojson->find("features")->as_array().size(), 3u);
}

// The reply written in one piece is the record's own text with the features' GeoJSON in it.
TEST(LoadBoundaryFile, TheReplyIsTheRecordsTextWithItsGeoJson) {
  TempFolder folder;
  // The escaped quotes in the name and the numeric id have to survive loading and writing, so the
  // comparison also covers escapes inside the properties.
  const std::string feature =
      R"({"type":"Feature","id":7,"properties":{"name":"A \"quoted\" basin"},"geometry":)" +
      std::string(kSquare) + "}";
  // The second file name holds quotes, a backslash and accented letters, so the name in the reply
  // needs escaping as well. That row also has two features, which puts a comma between them, and a
  // top-level name that must not reach the reply.
  const struct {
    const char* file_name;
    std::string content;
  } cases[] = {
      {"square.geojson", std::string(kSquare)},
      {"Basin \"north\" \\ \u00e9t\u00e9.json",
       R"({"type":"FeatureCollection","name":"dropped","features":[)" + feature + "," + feature +
           "]}"},
      {"feature.GEOJSON", feature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    auto loaded = load_boundary_file(folder.write(c.file_name, c.content));
    ASSERT_TRUE(loaded) << loaded.error().message();
    // A copy is filled in, so the loaded boundary stays as it was for boundary_reply_text below.
    WatershedBoundary record = loaded->fields;
    // The record leaves its GeoJSON text empty after loading; the features live in the collection
    // until a reply is written.
    EXPECT_TRUE(record.geojson.empty());
    json::Writer geojson;
    write_geojson(geojson, loaded->collection);
    // Completes the record by the slower road: the GeoJSON is first made as a text of its own,
    // then placed in the record and written with it. The direct road must give the same
    // characters.
    record.geojson = geojson.take();
    auto reply = boundary_reply_text(*loaded);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(*reply, reply_text(record));
  }
}

// A line long enough to be written across threads comes out as the writer writes it number by
// number: of two numbers a position and of three, with whole, small, large and non-finite ones.
TEST(LoadBoundaryFile, ALongLineIsWrittenAsNumberByNumber) {
  // The list mixes values whose shortest exact text is long, such as 0.30000000000000004, with a
  // negative zero, a NaN and numbers far from 1, since these are where two ways of formatting a
  // double are most likely to differ.
  const double kNumbers[] = {-75.70000000000001,
                             45.123456789,
                             180.0,
                             -0.0,
                             1e-7,
                             123456789012345680.0,
                             std::nan(""),
                             3.0e-300,
                             -89.99999999999999,
                             7.0,
                             123456789012345.6,
                             -1.5,
                             1.0000000000000002,
                             0.30000000000000004};
  // A stride of 2 is a position of x and y, and 3 adds a height. The stride decides where the
  // inner brackets fall.
  for (std::size_t stride : {std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(stride);
    std::vector<double> numbers;
    // Makes 400,000 positions, so 800,000 or 1,200,000 numbers. Each seventh number has a
    // thousandth of its index added: number 14 is -75.70000000000001 + 0.014, about -75.686. The
    // text thus does not simply repeat every 14 numbers, and a stretch written out of place would
    // show.
    for (std::size_t i = 0; i < 400'000 * stride; ++i)
      numbers.push_back(kNumbers[i % std::size(kNumbers)] + (i % 7 == 0 ? 1e-3 * double(i) : 0));
    // Builds the expected text one call at a time, with keys in the alphabetical order the GeoJSON
    // writer uses: coordinates before type, and geometry before properties before type.
    json::Writer expected;
    expected.begin_object();
    expected.key("features");
    expected.begin_array();
    expected.begin_object();
    expected.key("geometry");
    expected.begin_object();
    expected.key("coordinates");
    expected.begin_array();
    // Steps through the flat list one position at a time. The list length is a multiple of the
    // stride, so the inner loop does not run past its end.
    for (std::size_t i = 0; i < numbers.size(); i += stride) {
      expected.begin_array();
      for (std::size_t j = 0; j < stride; ++j)
        expected.number(numbers[i + j]);
      expected.end_array();
    }
    expected.end_array();
    expected.key("type");
    expected.string("LineString");
    expected.end_object();
    expected.key("properties");
    expected.null();
    expected.key("type");
    expected.string("Feature");
    expected.end_object();
    expected.end_array();
    expected.key("type");
    expected.string("FeatureCollection");
    expected.end_object();

    // Holds the same numbers as a single line in one feature. The feature is given no properties,
    // which must be written as null, as in the text above.
    FeatureCollection collection;
    collection.features.emplace_back().geometry.emplace().shape =
        LineString{Positions::from_numbers(numbers, stride)};
    json::Writer written;
    write_geojson(written, collection);
    // Compares text, so a NaN matches when both sides write it alike, although NaN is not equal to
    // itself as a number. EXPECT_TRUE also keeps a mismatch from printing two texts of several
    // megabytes.
    EXPECT_TRUE(written.text() == expected.text());
  }
}

// One row of the file name table. Only the name and the kind of entry vary; what a file holds is
// the same in each row.
struct PathCase {
  const char* file_name;
  bool folder;  // made as a folder rather than a file
  std::string expected;
};

// Has to stay above the table below: both are filled at start-up in the order they are defined,
// and the table copies this string.
const std::string kUnsupported =
    "invalid input: Unsupported boundary format. Use GeoJSON, a .shp (with companions in the same "
    "folder), a zipped Shapefile, or GeoPackage.";

// The extension is matched without regard to case, and the reply's name is what stands before the
// last dot, so a.b.Json gives a.b. A name such as .geojson has no extension by the rules of
// std::filesystem, and "boundary." has only a dot; both are unsupported. A folder without a known
// extension gets the format message, while folder.geojson passes the choice of format and fails
// when it is read.
const PathCase kPathCases[] = {
    {"Basin.GEOJSON", false, square_reply("Basin")},
    {"a.b.Json", false, square_reply("a.b")},
    {"boundary.kml", false, kUnsupported},
    {"boundary", false, kUnsupported},
    {".geojson", false, kUnsupported},
    {"boundary.", false, kUnsupported},
    {"basin.dbf", false, kUnsupported},
    {"watershed", true, kUnsupported},
    {"folder.geojson", true, "file operation failed: Is a directory"},
};

TEST(LoadBoundaryFile, ChoosesTheRoadByExtension) {
  TempFolder folder;
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.file_name);
    fs::path path = folder.path() / c.file_name;
    if (c.folder) {
      fs::create_directory(path);
    } else {
      // The content is a valid polygon in each file, even in the .kml and .dbf ones, so a refusal
      // can come only from the name.
      folder.write(c.file_name, kSquare);
    }
    EXPECT_EQ(outcome(path), c.expected);
  }
}

TEST(LoadBoundaryFile, MissingFileIsAnIoError) {
  TempFolder folder;
  // The second half is the system's own text for the error, so a missing file is told apart from
  // an unsupported format or bad GeoJSON.
  EXPECT_EQ(outcome(folder.path() / "missing.geojson"),
            "file operation failed: No such file or directory");
}

TEST(LoadBoundaryFile, APipeIsRefusedUnopened) {
  TempFolder folder;
  // GeoJSON, Shapefile, zip and GeoPackage each get a pipe, so the check has to come before the
  // file is opened on all four roads.
  for (const char* name : {"pipe.geojson", "pipe.shp", "pipe.zip", "pipe.gpkg"}) {
    SCOPED_TRACE(name);
    const fs::path path = folder.path() / name;
    // Fatal, because without the pipe the load would fail for a missing file and the message below
    // would say nothing about pipes.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe with no writer would block here for good.
    EXPECT_EQ(outcome(path),
              "invalid input: Boundary file '" + path.string() + "' is not a regular file.");
  }
}

// Makes a polygon with a single ring from the positions as given. It does not close the ring or
// check the numbers, which lets the tests below pass in NaN and infinity.
Geometry polygon_of(const std::vector<std::vector<double>>& ring) {
  Positions line;
  for (const std::vector<double>& position : ring)
    line.add(position);
  Geometry geometry;
  geometry.shape = Polygon{{std::move(line)}};
  return geometry;
}

// Wraps the geometry in a collection with one feature, the form boundary_extent takes.
FeatureCollection collection_of(Geometry geometry) {
  FeatureCollection collection;
  collection.features.emplace_back();
  collection.features.back().geometry = std::move(geometry);
  return collection;
}

// Calls boundary_extent directly, since JSON has no way to write NaN or infinity and a GeoJSON
// file could not bring these values in.
TEST(BoundaryExtent, RefusesBoundsThatAreNotAllFinite) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    const char* label;
    std::vector<std::vector<double>> ring;
  };
  // In the first two rows one axis has no usable number while the other is fine: with each y a
  // NaN, x still runs from -75 to -74. One bad axis must be enough to refuse the whole extent. In
  // the third row a single infinite value does it.
  const Case cases[] = {
      {"every y is NaN", {{-75, nan}, {-74, nan}}},
      {"every x is NaN", {{nan, 45}, {nan, 46}}},
      {"an infinite y", {{-75, 45}, {-74, inf}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto extent = boundary_extent(collection_of(polygon_of(c.ring)));
    ASSERT_FALSE(extent);
    EXPECT_EQ(extent.error().message(), kNoExtent);
  }
}

TEST(BoundaryExtent, NanNeverEntersTheBounds) {
  const double nan = std::nan("");
  // A NaN is skipped on its own axis only. The x values -75, NaN and -74 give -75 to -74, and the
  // y values 45, 47 and NaN give 45 to 47. The upper y comes from the position whose x is NaN, so
  // dropping whole positions would give 45 to 45 and fail here.
  auto extent = boundary_extent(collection_of(polygon_of({{-75, 45}, {nan, 47}, {-74, nan}})));
  ASSERT_TRUE(extent) << extent.error().message();
  EXPECT_EQ(*extent, (BoundingBox{-75, 45, -74, 47}));
}

}  // namespace
}  // namespace veltrane::boundary
