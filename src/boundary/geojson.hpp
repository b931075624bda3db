#pragma once

// The GeoJSON object model of boundary files: feature collections, features, the seven geometry
// kinds and positions as lists of numbers. Members the model has no place of its own for (foreign
// members, properties, ids) are kept as read.

#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/json/error.hpp"
#include "platform/json/value.hpp"

namespace veltrane::boundary {

// Numbers only: x (longitude) first, then y (latitude); further numbers, such as a height, are
// carried along. They are JSON values already, so the reply takes them over without copying.
using Position = json::Value::Array;
// A line of positions: the path of a LineString, or one ring of a polygon.
using Line = std::vector<Position>;
// The exterior ring, then the holes.
using PolygonRings = std::vector<Line>;

struct Point {
  Position coordinates;
};
struct MultiPoint {
  std::vector<Position> coordinates;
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

// The JSON form of a collection, every member a nested value.
json::Value geojson_value(FeatureCollection collection);

namespace detail {
template <class C, class F>
void each_position(C& coordinates, F& visit) {
  if constexpr (std::is_same_v<std::remove_const_t<C>, Position>) {
    visit(coordinates);
  } else {
    for (auto& item : coordinates)
      each_position(item, visit);
  }
}
}  // namespace detail

// Calls `visit` on every position of a geometry, in order, members of collections included.
template <class G, class F>
requires std::is_same_v<std::remove_const_t<G>, Geometry>
void for_each_position(G& geometry, F&& visit) {
  std::visit(
      [&](auto& shape) {
        if constexpr (requires { shape.geometries; }) {
          for (auto& member : shape.geometries)
            for_each_position(member, visit);
        } else {
          detail::each_position(shape.coordinates, visit);
        }
      },
      geometry.shape);
}

}  // namespace veltrane::boundary
