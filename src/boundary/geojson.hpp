#pragma once

// The GeoJSON object model of boundary files: feature collections, features, the seven geometry
// kinds and positions held in contiguous arrays of numbers. Members the model has no place of its
// own for (foreign members, properties, ids) are kept as read.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/json/error.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace veltrane::boundary {

// The positions of one point list, line or ring, their numbers one after another in one array:
// x (longitude) first, then y (latitude), then any further numbers, such as a height. While
// every position has as many numbers as the first, the array has one stride, so that PROJ
// converts it in place and the reply writer reads it as it stands.
class Positions {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The numbers of the position at `index`.
  std::span<const double> operator[](std::size_t index) const;
  // Numbers per position while all have the same count; 0 once they differ.
  std::size_t stride() const { return starts_.empty() ? stride_ : 0; }
  std::span<double> numbers() { return numbers_; }
  std::span<const double> numbers() const { return numbers_; }

  // Positions of `stride` numbers each, taken over from one array of them.
  static Positions from_numbers(std::vector<double> numbers, std::size_t stride);

  void reserve(std::size_t positions, std::size_t numbers_each = 2);
  void add(std::span<const double> position);
  // A position built number by number: `add_number` as often as needed, then `end_position`
  // with the count of numbers before the first.
  void add_number(double number) { numbers_.push_back(number); }
  void end_position(std::size_t start);

  bool operator==(const Positions&) const = default;

 private:
  std::vector<double> numbers_;
  std::size_t count_ = 0;
  std::size_t stride_ = 0;
  // Only once counts differ: where each position starts, then the end.
  std::vector<std::size_t> starts_;
};

// A line of positions: the path of a LineString, or one ring of a polygon.
using Line = Positions;
// The exterior ring, then the holes.
using PolygonRings = std::vector<Line>;

// One position, held as a list of one so that every kind keeps its numbers alike.
struct Point {
  Positions coordinates;
};
struct MultiPoint {
  Positions coordinates;
};
struct LineString {
  Line coordinates;
};
struct MultiLineString {
  std::vector<Line> coordinates;
};
struct Polygon {
  PolygonRings coordinates;
};
struct MultiPolygon {
  std::vector<PolygonRings> coordinates;
};
struct Geometry;
struct GeometryCollection {
  std::vector<Geometry> geometries;
};

struct Geometry {
  std::variant<Point, MultiPoint, LineString, MultiLineString, Polygon, MultiPolygon,
               GeometryCollection>
      shape;
  std::optional<std::vector<double>> bbox;
  json::Value::Object foreign_members;  // in the order read; of a repeated key the last counts
};

struct Feature {
  std::optional<Geometry> geometry;
  json::Value properties;         // an object, or null
  std::optional<json::Value> id;  // a string, a number or null
  std::optional<std::vector<double>> bbox;
  json::Value::Object foreign_members;
};

struct FeatureCollection {
  std::vector<Feature> features;
  std::optional<std::vector<double>> bbox;
  json::Value::Object foreign_members;
};

// What a GeoJSON text holds at its top level.
using GeoJson = std::variant<Geometry, Feature, FeatureCollection>;

// Reads a whole GeoJSON text. Errors carry the line and column where reading stopped; nesting is
// held to the JSON reader's budget.
json::Result<GeoJson> parse_geojson(std::string_view text);

// Writes the compact JSON text of a collection into `writer` as one value, with the members of
// every object in bytewise order.
void write_geojson(json::Writer& writer, const FeatureCollection& collection);
// About the length of that text, so that a writer's buffer grows once at most.
std::size_t expected_geojson_length(const FeatureCollection& collection);

namespace detail {
template <class C, class F>
void each_line(C& coordinates, F& visit) {
  if constexpr (std::is_same_v<std::remove_const_t<C>, Positions>) {
    visit(coordinates);
  } else {
    for (auto& item : coordinates)
      each_line(item, visit);
  }
}
}  // namespace detail

// Calls `visit` on every list of positions of a geometry, in order, members of collections
// included.
template <class G, class F>
requires std::is_same_v<std::remove_const_t<G>, Geometry>
void for_each_line(G& geometry, F&& visit) {
  std::visit(
      [&](auto& shape) {
        if constexpr (requires { shape.geometries; }) {
          for (auto& member : shape.geometries)
            for_each_line(member, visit);
        } else {
          detail::each_line(shape.coordinates, visit);
        }
      },
      geometry.shape);
}

}  // namespace veltrane::boundary
