// Loading a GeoJSON boundary of one polygon with 1,000,000 vertices, from reading the file to the
// reply text; and bringing 1,000,000 vertices from EPSG:3978 to WGS 84, beside one bare
// proj_trans_generic call on the same points.

#include <benchmark/benchmark.h>
#include <proj.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "boundary/boundary.hpp"
#include "boundary/reprojection.hpp"
#include "core/replies.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrane;

constexpr int kVertices = 1'000'000;

// A closed ring around Ottawa, the radius wobbling so that no two vertices repeat.
std::vector<std::pair<double, double>> ring_vertices(double cx, double cy, double radius) {
  std::vector<std::pair<double, double>> ring;
  ring.reserve(kVertices);
  for (int i = 0; i < kVertices - 1; ++i) {
    const double angle = 2 * std::numbers::pi * i / (kVertices - 1);
    const double r = radius * (1 + 0.05 * std::sin(37.0 * angle));
    ring.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
  }
  ring.push_back(ring.front());
  return ring;
}

const fs::path& polygon_file() {
  static const fs::path path = [] {
    fs::path file = fs::temp_directory_path() / "veltrane-bench-polygon.geojson";
    std::string text = R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                       R"("properties":{"name":"bench"},"geometry":{"type":"Polygon",)"
                       R"("coordinates":[[)";
    char number[64];
    bool first = true;
    for (auto [x, y] : ring_vertices(-75.7, 45.4, 1.0)) {
      std::snprintf(number, sizeof number, "%s[%.6f,%.6f]", first ? "" : ",", x, y);
      text += number;
      first = false;
    }
    text += "]]}}]}";
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }();
  return path;
}

void BM_LoadGeoJsonPolygon(benchmark::State& state) {
  const fs::path& file = polygon_file();
  for (auto _ : state) {
    auto boundary = boundary::load_boundary_file(file);
    if (!boundary) {
      state.SkipWithError(boundary.error().message().c_str());
      return;
    }
    std::string reply = reply_text(*boundary);
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK(BM_LoadGeoJsonPolygon)->Unit(benchmark::kMillisecond)->Iterations(5);

// The ring in Canada Atlas Lambert metres: a circle 100 km across, near the projection origin.
const std::vector<std::pair<double, double>>& lambert_ring() {
  static const auto ring = ring_vertices(750000, 150000, 50000);
  return ring;
}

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
    features.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReprojectFrom3978)->Unit(benchmark::kMillisecond)->Iterations(5);

struct ContextDeleter {
  void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ObjectDeleter {
  void operator()(PJ* object) const { proj_destroy(object); }
};

// The yardstick: the same points through one proj_trans_generic call, the operation made
// beforehand.
void BM_ProjTransGeneric3978(benchmark::State& state) {
  const std::unique_ptr<PJ_CONTEXT, ContextDeleter> context(proj_context_create());
  proj_context_set_enable_network(context.get(), 0);
  auto from_database = [&](const char* code) {
    return std::unique_ptr<PJ, ObjectDeleter>(
        proj_create_from_database(context.get(), "EPSG", code, PJ_CATEGORY_CRS, 0, nullptr));
  };
  const auto source = from_database("3978");
  const auto target = from_database("4326");
  const std::unique_ptr<PJ, ObjectDeleter> raw(
      proj_create_crs_to_crs_from_pj(context.get(), source.get(), target.get(), nullptr, nullptr));
  const std::unique_ptr<PJ, ObjectDeleter> operation(
      proj_normalize_for_visualization(context.get(), raw.get()));
  std::vector<double> xs, ys;
  for (auto _ : state) {
    state.PauseTiming();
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
