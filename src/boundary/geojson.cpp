#include "boundary/geojson.hpp"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"

namespace veltrane::boundary {
namespace {

using json::Reader;
using json::Status;

// In the order of the alternatives of Geometry::shape, then the two kinds that are not geometries.
enum class Kind {
  point,
  multi_point,
  line_string,
  multi_line_string,
  polygon,
  multi_polygon,
  geometry_collection,
  feature,
  feature_collection
};

constexpr std::array<std::string_view, 9> kTypeNames = {
    "Point",        "MultiPoint",         "LineString", "MultiLineString",  "Polygon",
    "MultiPolygon", "GeometryCollection", "Feature",    "FeatureCollection"};

// Where an object stands decides the kinds it may have.
enum class Place { document, geometry, feature };

std::span<const std::string_view> accepted_names(Place place) {
  switch (place) {
    case Place::geometry:
      return std::span(kTypeNames).first(7);
    case Place::feature:
      return std::span(kTypeNames).subspan(7, 1);
    case Place::document:
      break;
  }
  return kTypeNames;
}

std::string_view expected_object(Place place) {
  switch (place) {
    case Place::geometry:
      return "a geometry";
    case Place::feature:
      return "a feature";
    case Place::document:
      break;
  }
  return "a GeoJSON object";
}

std::optional<Kind> fitting_kind(std::string_view name, Place place) {
  const auto names = accepted_names(place);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<Kind>(names.data() - kTypeNames.data() + i);
  }
  return std::nullopt;
}

// Reads the object at the cursor, handing each key to `member`, which reads that key's value.
template <class F>
Status read_members(Reader& reader, std::string_view expected, F&& member) {
  if (reader.peek() != '{') return unexpected(reader.invalid_type_here(expected));
  VELTRANE_TRY(reader.enter());
  reader.advance();
  Status status = [&]() -> Status {
    bool first = true;
    while (true) {
      VELTRANE_ASSIGN(std::optional<std::string_view> key, reader.next_key(first));
      if (!key) return {};
      std::string name(*key);
      VELTRANE_TRY(reader.colon());
      VELTRANE_TRY(member(name));
    }
  }();
  reader.leave();
  if (status) status = reader.end_object();
  if (!status) return unexpected(reader.fix(std::move(status).error()));
  return {};
}

// The kind named by the first "type" member of the object at the cursor. It reads a copy of the
// reader, so nothing is consumed; writers put "type" first, so the look is usually one member.
std::optional<Kind> look_ahead_kind(Reader reader, Place place) {
  if (reader.peek() != '{') return std::nullopt;
  reader.advance();
  bool first = true;
  while (true) {
    auto key = reader.next_key(first);
    if (!key || !*key) return std::nullopt;
    const bool is_type = **key == "type";
    if (!reader.colon()) return std::nullopt;
    if (is_type) {
      auto name = json::codec::String::from_text(reader);
      if (!name) return std::nullopt;
      return fitting_kind(*name, place);
    }
    if (!reader.skip_value()) return std::nullopt;
  }
}

json::Result<Kind> object_kind(Reader& reader, Place place) {
  if (auto kind = look_ahead_kind(reader, place)) return *kind;
  // Nothing fitting ahead: walk the object for real, so the error lands where the fault is.
  VELTRANE_TRY(read_members(reader, expected_object(place), [&](const std::string& key) -> Status {
    if (key != "type") return reader.skip_value();
    VELTRANE_ASSIGN(std::string name, json::codec::String::from_text(reader));
    return unexpected(json::unknown_variant(name, accepted_names(place)));
  }));
  return unexpected(reader.fix(json::missing_field("type")));
}

// The "type" member of an object whose kind is known: read once more, it must not repeat.
Status pass_type(Reader& reader, bool& seen) {
  if (seen) return unexpected(json::duplicate_field("type"));
  seen = true;
  return reader.skip_value();
}

Status read_foreign(Reader& reader, const std::string& key, json::Value::Object& members) {
  VELTRANE_ASSIGN(json::Value value, reader.value());
  members.emplace_back(key, std::move(value));
  return {};
}

Status read_bbox(Reader& reader, std::optional<std::vector<double>>& bbox) {
  VELTRANE_ASSIGN(bbox, json::codec::List<json::codec::F64>::from_text(reader));
  return {};
}

struct PositionCodec {
  using type = Position;
  static json::Result<Position> from_text(Reader& reader) {
    Position position;
    position.reserve(2);
    VELTRANE_TRY(json::codec::read_array_text(reader, "a position", [&](Reader& r) -> Status {
      bool first = true;
      while (true) {
        VELTRANE_ASSIGN(bool more, r.has_element(first));
        if (!more) return {};
        VELTRANE_ASSIGN(double number, json::codec::F64::from_text(r));
        position.emplace_back(number);
      }
    }));
    return position;
  }
};
using PositionsCodec = json::codec::List<PositionCodec>;
using LinesCodec = json::codec::List<PositionsCodec>;
using PolygonsCodec = json::codec::List<LinesCodec>;

json::Result<Geometry> read_geometry(Reader& reader);

struct GeometryCodec {
  using type = Geometry;
  static json::Result<Geometry> from_text(Reader& reader) { return read_geometry(reader); }
};

template <class Shape, class Codec>
Status read_shape(Reader& reader, Geometry& geometry) {
  VELTRANE_ASSIGN(auto coordinates, Codec::from_text(reader));
  geometry.shape = Shape{std::move(coordinates)};
  return {};
}

// The "coordinates" of a geometry, or the "geometries" of a collection.
Status read_shape_of(Kind kind, Reader& reader, Geometry& geometry) {
  switch (kind) {
    case Kind::point:
      return read_shape<Point, PositionCodec>(reader, geometry);
    case Kind::multi_point:
      return read_shape<MultiPoint, PositionsCodec>(reader, geometry);
    case Kind::line_string:
      return read_shape<LineString, PositionsCodec>(reader, geometry);
    case Kind::multi_line_string:
      return read_shape<MultiLineString, LinesCodec>(reader, geometry);
    case Kind::polygon:
      return read_shape<Polygon, LinesCodec>(reader, geometry);
    case Kind::multi_polygon:
      return read_shape<MultiPolygon, PolygonsCodec>(reader, geometry);
    default:
      return read_shape<GeometryCollection, json::codec::List<GeometryCodec>>(reader, geometry);
  }
}

json::Result<Geometry> read_geometry_members(Reader& reader, Kind kind) {
  Geometry geometry;
  const std::string_view shape_key =
      kind == Kind::geometry_collection ? "geometries" : "coordinates";
  bool typed = false;
  bool shaped = false;
  VELTRANE_TRY(read_members(reader, "a geometry", [&](const std::string& key) -> Status {
    if (key == "type") return pass_type(reader, typed);
    if (key == shape_key) {
      shaped = true;
      return read_shape_of(kind, reader, geometry);
    }
    if (key == "bbox") return read_bbox(reader, geometry.bbox);
    return read_foreign(reader, key, geometry.foreign_members);
  }));
  if (!shaped) return unexpected(reader.fix(json::missing_field(shape_key)));
  return geometry;
}

json::Result<Geometry> read_geometry(Reader& reader) {
  VELTRANE_ASSIGN(Kind kind, object_kind(reader, Place::geometry));
  return read_geometry_members(reader, kind);
}

Status read_properties(Reader& reader, json::Value& properties) {
  const int c = reader.peek();
  if (c != '{' && c != 'n') return unexpected(reader.invalid_type_here("a map or null"));
  VELTRANE_ASSIGN(properties, reader.value());
  return {};
}

// Null is taken too, as some writers put it for a feature without an identifier.
Status read_id(Reader& reader, std::optional<json::Value>& id) {
  const int c = reader.peek();
  if (c != '"' && c != 'n' && c != '-' && (c < '0' || c > '9')) {
    return unexpected(reader.invalid_type_here("a string, a number or null"));
  }
  VELTRANE_ASSIGN(id, reader.value());
  return {};
}

json::Result<Feature> read_feature_members(Reader& reader) {
  Feature feature;
  bool typed = false;
  VELTRANE_TRY(read_members(reader, "a feature", [&](const std::string& key) -> Status {
    if (key == "type") return pass_type(reader, typed);
    if (key == "geometry") {
      VELTRANE_ASSIGN(feature.geometry, json::codec::Optional<GeometryCodec>::from_text(reader));
      return {};
    }
    if (key == "properties") return read_properties(reader, feature.properties);
    if (key == "id") return read_id(reader, feature.id);
    if (key == "bbox") return read_bbox(reader, feature.bbox);
    return read_foreign(reader, key, feature.foreign_members);
  }));
  return feature;
}

struct FeatureCodec {
  using type = Feature;
  static json::Result<Feature> from_text(Reader& reader) {
    VELTRANE_TRY(object_kind(reader, Place::feature));
    return read_feature_members(reader);
  }
};

json::Result<FeatureCollection> read_collection_members(Reader& reader) {
  FeatureCollection collection;
  bool typed = false;
  bool listed = false;
  VELTRANE_TRY(read_members(reader, "a feature collection", [&](const std::string& key) -> Status {
    if (key == "type") return pass_type(reader, typed);
    if (key == "features") {
      listed = true;
      VELTRANE_ASSIGN(collection.features, json::codec::List<FeatureCodec>::from_text(reader));
      return {};
    }
    if (key == "bbox") return read_bbox(reader, collection.bbox);
    return read_foreign(reader, key, collection.foreign_members);
  }));
  if (!listed) return unexpected(reader.fix(json::missing_field("features")));
  return collection;
}

json::Result<GeoJson> read_document(Reader& reader) {
  VELTRANE_ASSIGN(Kind kind, object_kind(reader, Place::document));
  if (kind == Kind::feature) {
    VELTRANE_ASSIGN(Feature feature, read_feature_members(reader));
    return GeoJson(std::move(feature));
  }
  if (kind == Kind::feature_collection) {
    VELTRANE_ASSIGN(FeatureCollection collection, read_collection_members(reader));
    return GeoJson(std::move(collection));
  }
  VELTRANE_ASSIGN(Geometry geometry, read_geometry_members(reader, kind));
  return GeoJson(std::move(geometry));
}

json::Value numbers_value(const std::vector<double>& numbers) {
  json::Value::Array array;
  array.reserve(numbers.size());
  for (double number : numbers)
    array.emplace_back(number);
  return json::Value(std::move(array));
}

template <class C>
json::Value coordinates_value(C& coordinates) {
  if constexpr (std::is_same_v<C, Position>) {
    return json::Value(std::move(coordinates));
  } else {
    json::Value::Array array;
    array.reserve(coordinates.size());
    for (auto& item : coordinates)
      array.push_back(coordinates_value(item));
    return json::Value(std::move(array));
  }
}

json::Value text_value(std::string_view text) {
  return json::Value(std::string(text));
}

json::Value geometry_value(Geometry geometry) {
  json::Value::Object members = std::move(geometry.foreign_members);
  members.emplace_back("type", text_value(kTypeNames[geometry.shape.index()]));
  std::visit(
      [&](auto& shape) {
        if constexpr (requires { shape.geometries; }) {
          json::Value::Array list;
          list.reserve(shape.geometries.size());
          for (Geometry& member : shape.geometries)
            list.push_back(geometry_value(std::move(member)));
          members.emplace_back("geometries", json::Value(std::move(list)));
        } else {
          members.emplace_back("coordinates", coordinates_value(shape.coordinates));
        }
      },
      geometry.shape);
  if (geometry.bbox) members.emplace_back("bbox", numbers_value(*geometry.bbox));
  return json::Value::object(std::move(members));
}

json::Value feature_value(Feature feature) {
  json::Value::Object members = std::move(feature.foreign_members);
  members.emplace_back("type", text_value("Feature"));
  members.emplace_back(
      "geometry", feature.geometry ? geometry_value(std::move(*feature.geometry)) : json::Value());
  members.emplace_back("properties", std::move(feature.properties));
  if (feature.id) members.emplace_back("id", std::move(*feature.id));
  if (feature.bbox) members.emplace_back("bbox", numbers_value(*feature.bbox));
  return json::Value::object(std::move(members));
}

}  // namespace

json::Result<GeoJson> parse_geojson(std::string_view text) {
  Reader reader(text);
  VELTRANE_ASSIGN(GeoJson document, read_document(reader));
  VELTRANE_TRY(reader.finish());
  return document;
}

json::Value geojson_value(FeatureCollection collection) {
  json::Value::Array features;
  features.reserve(collection.features.size());
  for (Feature& feature : collection.features)
    features.push_back(feature_value(std::move(feature)));
  json::Value::Object members = std::move(collection.foreign_members);
  members.emplace_back("type", text_value("FeatureCollection"));
  members.emplace_back("features", json::Value(std::move(features)));
  if (collection.bbox) members.emplace_back("bbox", numbers_value(*collection.bbox));
  return json::Value::object(std::move(members));
}

}  // namespace veltrane::boundary
