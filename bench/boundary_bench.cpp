// Loading a boundary of one polygon from file to reply text, as the command does on the main
// thread: as GeoJSON, and as a shapefile (plain and zipped) and a GeoPackage in EPSG:3978, each
// with 1,500,000 vertices (a large real watershed) and with as many as its size limit lets in,
// the shapefile and the GeoPackage also with 1,000,000 (bench/boundary_bench.sh converts that
// shapefile with ogr2ogr too);
// and bringing 1,000,000 vertices from EPSG:3978 to WGS 84, beside one bare proj_trans_generic
// call on the same points; and sorting the holes of a record of 5,000 islands into them.

#include <benchmark/benchmark.h>
#include <proj.h>
#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "boundary/loading.hpp"
#include "boundary/reprojection.hpp"
#include "boundary/shapefile.hpp"
#include "boundary/shapefile_fixture.hpp"
#include "boundary/zip_fixture.hpp"
#include "core/replies.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;

// Counts the closing vertex, so a ring of this size has 999,999 distinct points.
constexpr int kVertices = 1'000'000;
constexpr int kLargeWatershed = 1'500'000;

// Bytes per vertex of the generated files: "[-75.1234567,45.1234567]," in GeoJSON, two doubles
// in a shapefile or WKB. The headers fit in the slack.
constexpr std::uint64_t kGeoJsonVertexBytes = 25;
constexpr std::uint64_t kBinaryVertexBytes = 16;
constexpr std::uint64_t kHeaderSlack = 1024;

// Turns a size limit into the largest vertex count that still fits: the slack comes off first and
// the division rounds down. A limit of 10,001,024 bytes at 25 bytes a vertex gives 400,000. The
// limit must be at least kHeaderSlack, because the subtraction is unsigned and would wrap round.
int vertices_within(std::uint64_t limit, std::uint64_t vertex_bytes) {
  return static_cast<int>((limit - kHeaderSlack) / vertex_bytes);
}

// A closed ring around Ottawa, the radius wobbling so that no two vertices repeat.
std::vector<std::pair<double, double>> ring_vertices(double cx, double cy, double radius,
                                                     int vertices = kVertices) {
  // Needs at least two vertices: with one the loop adds nothing and front() would read an empty
  // vector.
  std::vector<std::pair<double, double>> ring;
  ring.reserve(vertices);
  for (int i = 0; i < vertices - 1; ++i) {
    // Dividing by vertices - 1 leaves the last distinct point one step short of a full turn. Four
    // vertices give 0, 120 and 240 degrees, then the copy of the first. The angle rises, so the
    // ring runs counterclockwise.
    const double angle = 2 * std::numbers::pi * i / (vertices - 1);
    // The factor stays between 0.95 and 1.05. With one positive radius for each angle, the ring
    // cannot cross itself.
    const double r = radius * (1 + 0.05 * std::sin(37.0 * angle));
    ring.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
  }
  // A copy closes the ring exactly; computing the point at a full turn would leave a rounding
  // difference.
  ring.push_back(ring.front());
  return ring;
}

// One file per vertex count, made on first use and kept for the run.
template <class Make>
const fs::path& file_for(int vertices, const char* extension, Make make) {
  // Each caller passes its own lambda type, so each gets its own instance of this template and its
  // own map. Map nodes do not move, so the references handed out stay valid as entries are added.
  static std::map<std::pair<int, std::string>, fs::path> made;
  auto [at, fresh] = made.try_emplace({vertices, extension});
  if (fresh) {
    // The name depends only on count and extension, so a later run uses the same paths again.
    at->second = fs::temp_directory_path() /
                 ("veltrane-bench-polygon-" + std::to_string(vertices) + "." + extension);
    make(at->second, vertices);
  }
  return at->second;
}

// The ring lies between about -76.75 and -74.65 by 44.35 and 46.45, so both numbers keep two
// digits before the point and a vertex with its comma takes exactly the 25 bytes of
// kGeoJsonVertexBytes.
const fs::path& polygon_file(int vertices = kVertices) {
  return file_for(vertices, "geojson", [](const fs::path& file, int count) {
    std::string text = R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                       R"("properties":{"name":"bench"},"geometry":{"type":"Polygon",)"
                       R"("coordinates":[[)";
    char number[64];
    bool first = true;
    for (auto [x, y] : ring_vertices(-75.7, 45.4, 1.0, count)) {
      std::snprintf(number, sizeof number, "%s[%.7f,%.7f]", first ? "" : ",", x, y);
      text += number;
      first = false;
    }
    text += "]]}}]}";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(file, std::ios::binary) << text;
  });
}

// Times loading and writing the reply together, and also the freeing of both results, since they
// go out of scope inside the loop. An error ends the benchmark at once, because the next step
// needs the value of the one before.
void load_to_reply(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    auto boundary = boundary::load_boundary_file(file);
    if (!boundary) {
      state.SkipWithError(boundary.error().message().c_str());
      return;
    }
    auto reply = boundary::boundary_reply_text(*boundary);
    if (!reply) {
      state.SkipWithError(reply.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(reply->data());
  }
}

// Callers build the file while evaluating the argument, so making it is never timed. The counter
// is in millions of bytes.
void load_to_reply_counted(benchmark::State& state, const fs::path& file) {
  load_to_reply(state, file);
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

void BM_LoadGeoJsonPolygon(benchmark::State& state) {
  load_to_reply_counted(state, polygon_file(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadGeoJsonPolygon)
    ->Arg(kLargeWatershed)
    ->Arg(vertices_within(boundary::kBoundaryLimits.max_geojson_bytes, kGeoJsonVertexBytes))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The ring in Canada Atlas Lambert metres: a circle 100 km across, near the projection origin.
std::vector<std::pair<double, double>> lambert_ring(int vertices) {
  return ring_vertices(750000, 150000, 50000, vertices);
}

// Built once and shared by the two reprojection benchmarks, so both transform the same points.
// Both call it while timing is paused.
const std::vector<std::pair<double, double>>& lambert_ring() {
  static const auto ring = lambert_ring(kVertices);
  return ring;
}

// Called anew for each iteration, so no iteration starts from features that an earlier one has
// already handled.
std::vector<boundary::Feature> lambert_features() {
  boundary::Line ring;
  ring.reserve(kVertices);
  for (auto [x, y] : lambert_ring())
    ring.add(std::array{x, y});
  boundary::Geometry polygon;
  polygon.shape = boundary::Polygon{{std::move(ring)}};
  std::vector<boundary::Feature> features(1);
  features[0].geometry = std::move(polygon);
  return features;
}

void BM_ReprojectFrom3978(benchmark::State& state) {
  // Looked up once before the loop, so the times leave out the cost of making the projection.
  auto source = boundary::projection_from_epsg(3978);
  if (!source) {
    state.SkipWithError(source.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<boundary::Feature> features = lambert_features();
    state.ResumeTiming();
    auto status = boundary::reproject_features_to_wgs84(features, *source);
    if (!status) {
      state.SkipWithError(status.error().message().c_str());
      return;
    }
    state.PauseTiming();
    // Freed while paused, or the release of a million vertices would count as reprojection.
    features.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReprojectFrom3978)->Unit(benchmark::kMillisecond)->Iterations(5);

// The Lambert ring clockwise, as shapefiles want their outer rings.
std::vector<std::pair<double, double>> clockwise_lambert_ring(int vertices) {
  // ring_vertices runs counterclockwise, so reading it backwards gives clockwise. Its first and
  // last vertices are equal, so the result is still closed.
  auto ring = lambert_ring(vertices);
  return {ring.rbegin(), ring.rend()};
}

// EPSG:3978 as WKT 1 with its authority, as GIS programs write .prj files.
std::string lambert_wkt() {
  PJ_CONTEXT* context = proj_context_create();
  PJ* crs = proj_create_from_database(context, "EPSG", "3978", PJ_CATEGORY_CRS, 0, nullptr);
  // PROJ owns the returned text and frees it with the object, so it is copied into a string before
  // proj_destroy.
  std::string wkt = proj_as_wkt(context, crs, PJ_WKT1_GDAL, nullptr);
  proj_destroy(crs);
  proj_context_destroy(context);
  return wkt;
}

std::string shp_bytes(int vertices) {
  return boundary::testing::shp_file(
      5, {boundary::testing::polygon_content(5, {clockwise_lambert_ring(vertices)})});
}

// The .prj takes the same stem beside the .shp, which is how a shapefile names its coordinate
// system. Only the .shp path is returned, so the MB counter leaves the .prj out.
const fs::path& shapefile(int vertices) {
  return file_for(vertices, "shp", [](const fs::path& shp, int count) {
    std::ofstream(shp, std::ios::binary) << shp_bytes(count);
    std::ofstream(fs::path(shp).replace_extension("prj"), std::ios::binary) << lambert_wkt();
  });
}

const fs::path& zipped_shapefile(int vertices) {
  return file_for(vertices, "zip", [](const fs::path& zip, int count) {
    boundary::testing::write_zip(
        zip, {{"basin/basin.shp", shp_bytes(count)}, {"basin/basin.prj", lambert_wkt()}});
  });
}

const fs::path& geopackage(int vertices) {
  return file_for(vertices, "gpkg", [](const fs::path& file, int count) {
    const auto ring = clockwise_lambert_ring(count);
    // A GeoPackage geometry is a short header followed by WKB. Here the header takes 8 bytes and
    // the WKB 13 before the first vertex, so 1,000,000 vertices make 16,000,021 bytes, well inside
    // kHeaderSlack.
    std::string blob = "GP";
    blob.push_back('\0');
    // These flags mean little-endian with no envelope, so the WKB follows directly after the SRS
    // id.
    blob.push_back('\x01');
    boundary::testing::put_le32(blob, 3978);
    // WKB starts here: little-endian, type 3 for a polygon, one ring, then its vertex count.
    blob.push_back('\x01');
    boundary::testing::put_le32(blob, 3);
    boundary::testing::put_le32(blob, 1);
    boundary::testing::put_le32(blob, static_cast<std::int32_t>(ring.size()));
    for (auto [x, y] : ring) {
      boundary::testing::put_f64(blob, x);
      boundary::testing::put_f64(blob, y);
    }
    // With a file left from an earlier run, CREATE TABLE would fail and the insert would add a
    // second row to the old table.
    fs::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE gpkg_contents (table_name TEXT, data_type TEXT);"
                 "CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name TEXT, "
                 "srs_id INTEGER);"
                 "INSERT INTO gpkg_contents VALUES ('basin', 'features');"
                 "INSERT INTO gpkg_geometry_columns VALUES ('basin', 'geom', 3978);"
                 "CREATE TABLE basin (fid INTEGER PRIMARY KEY, geom BLOB);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO basin (geom) VALUES (?1)", -1, &insert, nullptr);
    sqlite3_bind_blob(insert, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // The statement must be finalized first, since sqlite3_close refuses to close a connection
    // that still has one.
    sqlite3_finalize(insert);
    sqlite3_close(db);
  });
}

// Counts vertices of the .shp itself, also for the zipped benchmark, whose file may be smaller.
const int kShapefileAtLimit =
    vertices_within(boundary::kBoundaryLimits.max_shapefile_bytes, kBinaryVertexBytes);

void BM_LoadShapefilePolygon3978(benchmark::State& state) {
  load_to_reply_counted(state, shapefile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadShapefilePolygon3978)
    ->Arg(kVertices)
    ->Arg(kLargeWatershed)
    ->Arg(kShapefileAtLimit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_LoadZippedShapefilePolygon3978(benchmark::State& state) {
  load_to_reply_counted(state, zipped_shapefile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadZippedShapefilePolygon3978)
    ->Arg(kLargeWatershed)
    ->Arg(kShapefileAtLimit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_LoadGeoPackagePolygon3978(benchmark::State& state) {
  load_to_reply_counted(state, geopackage(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadGeoPackagePolygon3978)
    ->Arg(kVertices)
    ->Arg(kLargeWatershed)
    ->Arg(vertices_within(boundary::kBoundaryLimits.max_geopackage_geometry_bytes,
                          kBinaryVertexBytes))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One record of a lake holding `islands` islands, each with a pond, 150 vertices a ring (1.5
// million vertices for 5,000 islands): the ponds first in reverse, then the islands, then the
// lake, so that every hole has to be looked for.
std::vector<shapefile::Ring> lake_with_islands(int islands) {
  constexpr int kRingVertices = 150;
  // The smallest square grid that holds all islands: 5,000 gives 71, with the last row partly
  // filled.
  const int side = static_cast<int>(std::ceil(std::sqrt(islands)));
  const auto flat = [](const std::vector<std::pair<double, double>>& points, bool clockwise) {
    shapefile::Ring ring;
    for (auto [x, y] : points) {
      ring.xy.push_back(x);
      ring.xy.push_back(y);
    }
    if (clockwise) {
      // Swaps whole x,y pairs from both ends. For 150 vertices j starts at 298, the x of the last
      // pair.
      for (std::size_t i = 0, j = ring.xy.size() - 2; i < j; i += 2, j -= 2) {
        std::swap(ring.xy[i], ring.xy[j]);
        std::swap(ring.xy[i + 1], ring.xy[j + 1]);
      }
    }
    // Decided from the winding, so it has to come after the reversal.
    ring.outer = shapefile::is_outer_ring(ring.xy);
    return ring;
  };
  std::vector<shapefile::Ring> outers, holes;
  for (int k = 0; k < islands; ++k) {
    // Centres are 0.01 apart and an island reaches at most 0.0042, so neighbours do not touch. A
    // pond reaches 0.0021, inside the island's least radius of 0.0038.
    const double cx = -80 + 0.01 * (k % side), cy = 45 + 0.01 * (k / side);
    outers.push_back(flat(ring_vertices(cx, cy, 0.004, kRingVertices), true));
    holes.push_back(flat(ring_vertices(cx, cy, 0.002, kRingVertices), false));
  }
  // For 5,000 islands, ring 0 is the pond of island 4,999, which itself stands at index 9,999.
  std::vector<shapefile::Ring> rings(holes.rbegin(), holes.rend());
  rings.insert(rings.end(), outers.begin(), outers.end());
  // The lake's least radius is 0.6745 for a side of 71, and the farthest island centre is about
  // 0.5 away, so it encloses them all. Each pond thus lies in two outer rings.
  rings.push_back(
      flat(ring_vertices(-80 + 0.005 * side, 45 + 0.005 * side, 0.01 * side, kRingVertices), true));
  return rings;
}

void BM_NestRings(benchmark::State& state) {
  const auto rings = lake_with_islands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // The call consumes its rings, so each iteration gets a copy, made while paused; the result is
    // freed while paused too.
    auto copy = rings;
    state.ResumeTiming();
    auto geometry = boundary::shape_rings_to_geometry(std::move(copy));
    benchmark::DoNotOptimize(&geometry);
    state.PauseTiming();
    geometry = {};
    state.ResumeTiming();
  }
  state.counters["rings"] = static_cast<double>(rings.size());
}
BENCHMARK(BM_NestRings)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(5);

struct ContextDeleter {
  void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ObjectDeleter {
  void operator()(PJ* object) const { proj_destroy(object); }
};

// The yardstick: the same points through one proj_trans_generic call, the operation made
// beforehand.
void BM_ProjTransGeneric3978(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the objects made in it.
  const std::unique_ptr<PJ_CONTEXT, ContextDeleter> context(proj_context_create());
  // Keeps PROJ from fetching grids over the network.
  proj_context_set_enable_network(context.get(), 0);
  auto from_database = [&](const char* code) {
    return std::unique_ptr<PJ, ObjectDeleter>(
        proj_create_from_database(context.get(), "EPSG", code, PJ_CATEGORY_CRS, 0, nullptr));
  };
  const auto source = from_database("3978");
  const auto target = from_database("4326");
  const std::unique_ptr<PJ, ObjectDeleter> raw(
      proj_create_crs_to_crs_from_pj(context.get(), source.get(), target.get(), nullptr, nullptr));
  // EPSG:4326 puts latitude first; this makes a second operation that gives longitude, latitude
  // instead.
  const std::unique_ptr<PJ, ObjectDeleter> operation(
      proj_normalize_for_visualization(context.get(), raw.get()));
  std::vector<double> xs, ys;
  for (auto _ : state) {
    state.PauseTiming();
    // proj_trans_generic writes its results over its input, so without a refill the second
    // iteration would take degrees for metres. clear() keeps the capacity.
    xs.clear();
    ys.clear();
    for (auto [x, y] : lambert_ring()) {
      xs.push_back(x);
      ys.push_back(y);
    }
    state.ResumeTiming();
    proj_trans_generic(operation.get(), PJ_FWD, xs.data(), sizeof(double), xs.size(), ys.data(),
                       sizeof(double), ys.size(), nullptr, 0, 0, nullptr, 0, 0);
    benchmark::DoNotOptimize(xs.data());
  }
}
BENCHMARK(BM_ProjTransGeneric3978)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
