/*
 * Reads GeoJSON text into the document model and writes a feature collection back as text.
 * parse_geojson descends through the objects with one Reader: object_kind first finds an object's
 * kind without consuming it, then read_members walks its members, because the kind decides how the
 * coordinates are read wherever "type" stands. Coordinates go into Positions, one flat array of
 * numbers that keeps separate offsets only once lengths differ. For writing, each object gathers
 * its members in a list that write_object sorts by key, and the text of long lines is laid out on
 * several threads.
 */
#include "boundary/geojson.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "core/blocking.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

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

// Indexed by Kind and by Geometry::shape.index(), so a name can only move together with both.
// accepted_names also cuts it by position: 0 to 6 are the geometries, 7 is Feature, 8 is
// FeatureCollection.
constexpr std::array<std::string_view, 9> kTypeNames = {
    "Point",        "MultiPoint",         "LineString", "MultiLineString",  "Polygon",
    "MultiPolygon", "GeometryCollection", "Feature",    "FeatureCollection"};

// Where an object stands decides the kinds it may have.
enum class Place { document, geometry, feature };

// The result must be a view into kTypeNames itself and not a copy, as fitting_kind works out the
// Kind from its address.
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
    // The slice's offset in the full table is added back: for a feature the slice starts at 7, so
    // a match at i = 0 gives 7, Kind::feature.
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
  // The loop sits in a lambda so that a failure inside it lands in `status` instead of leaving the
  // function, and leave() runs to match enter() in each case.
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
  // Errors from `member` get their fix here, so the callbacks return them plain. An error made
  // after read_members has returned, such as a missing field, needs its own call to fix.
  if (!status) return unexpected(reader.fix(std::move(status).error()));
  return {};
}

// The kind named by the first "type" member of the object at the cursor. It reads a copy of the
// reader, so nothing is consumed; writers put "type" first, so the look is usually one member.
std::optional<Kind> look_ahead_kind(Reader reader, Place place) {
  // Whatever goes wrong ends in nullopt and not in an error, since object_kind then walks the
  // object and reports the fault. When "type" stands after other members, their values are skipped
  // here and read in full later.
  if (reader.peek() != '{') return std::nullopt;
  reader.advance();
  bool first = true;
  while (true) {
    auto key = reader.next_key(first);
    if (!key || !*key) return std::nullopt;
    // Compared before colon() moves the reader on, since the key is only a view.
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

// Passes over a value with its nesting held to the budget, as every value read is.
Status skip_within_budget(Reader& reader) {
  VELTRANE_ASSIGN(json::Value ignored, reader.value());
  return {};
}

json::Result<Kind> object_kind(Reader& reader, Place place) {
  // On success the reader still stands at the opening brace, and the caller reads the members from
  // there.
  if (auto kind = look_ahead_kind(reader, place)) return *kind;
  // Nothing fitting ahead: walk the object for real, so the error lands where the fault is.
  VELTRANE_TRY(read_members(reader, expected_object(place), [&](const std::string& key) -> Status {
    if (key != "type") return skip_within_budget(reader);
    VELTRANE_ASSIGN(std::string name, json::codec::String::from_text(reader));
    // No check for a fitting name is needed: had the first "type" fitted, the look ahead would
    // have found it. A "Feature" where a geometry belongs ends here, with the seven geometry names
    // as the accepted ones.
    return unexpected(json::unknown_variant(name, accepted_names(place)));
  }));
  // Reached when the walk met no fault and no "type", as for an empty object.
  return unexpected(reader.fix(json::missing_field("type")));
}

// The "type" member of an object whose kind is known: read once more, it must not repeat.
Status pass_type(Reader& reader, bool& seen) {
  // The first value can be skipped unexamined because object_kind has already read it. A second
  // one was never looked at and could contradict it, so it is refused.
  if (seen) return unexpected(json::duplicate_field("type"));
  seen = true;
  return reader.skip_value();
}

// Members are appended in file order, repeated keys included; write_object later lets the last one
// count.
Status read_foreign(Reader& reader, const std::string& key, json::Value::Object& members) {
  VELTRANE_ASSIGN(json::Value value, reader.value());
  members.emplace_back(key, std::move(value));
  return {};
}

Status read_bbox(Reader& reader, std::optional<std::vector<double>>& bbox) {
  VELTRANE_ASSIGN(bbox, json::codec::List<json::codec::F64>::from_text(reader));
  return {};
}

// Reads the position at the cursor onto the end of `positions`.
Status read_position(Reader& reader, Positions& positions) {
  // The numbers go straight onto the shared array, and end_position then closes them off as one
  // position. With 4 numbers stored, reading [10,20] makes 6, and end_position(4) records a length
  // of 2. After a failure the numbers stay unclosed, but the callers drop the whole Positions with
  // the error.
  const std::size_t start = positions.numbers().size();
  VELTRANE_TRY(json::codec::read_array_text(reader, "a position", [&](Reader& r) -> Status {
    bool first = true;
    while (true) {
      VELTRANE_ASSIGN(bool more, r.has_element(first));
      if (!more) return {};
      VELTRANE_ASSIGN(double number, json::codec::F64::from_text(r));
      positions.add_number(number);
    }
  }));
  positions.end_position(start);
  return {};
}

// The single position of a Point.
struct PointCodec {
  using type = Positions;
  // An empty array still counts as one position, of no numbers, so the position at index 0 exists
  // after each successful read.
  static json::Result<Positions> from_text(Reader& reader) {
    Positions positions;
    VELTRANE_TRY(read_position(reader, positions));
    return positions;
  }
};

// A list of positions, read straight into one array.
struct PositionsCodec {
  using type = Positions;
  static json::Result<Positions> from_text(Reader& reader) {
    Positions positions;
    VELTRANE_TRY(json::codec::read_array_text(reader, "a sequence", [&](Reader& r) -> Status {
      bool first = true;
      while (true) {
        VELTRANE_ASSIGN(bool more, r.has_element(first));
        if (!more) return {};
        VELTRANE_TRY(read_position(r, positions));
      }
    }));
    return positions;
  }
};
using LinesCodec = json::codec::List<PositionsCodec>;
using PolygonsCodec = json::codec::List<LinesCodec>;

// Declared ahead because the reading is circular: read_geometry leads to read_shape_of, which
// reads a collection's members through GeometryCodec and so through read_geometry again.
json::Result<Geometry> read_geometry(Reader& reader);

struct GeometryCodec {
  using type = Geometry;
  static json::Result<Geometry> from_text(Reader& reader) { return read_geometry(reader); }
};

// The geometry is changed only once all coordinates are read. If the member is repeated, the later
// one replaces the earlier.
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
      return read_shape<Point, PointCodec>(reader, geometry);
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
    // Only geometry_collection gets here: object_kind admits no other kind where a geometry is
    // expected, and read_document deals with features and feature collections first.
    default:
      return read_shape<GeometryCollection, json::codec::List<GeometryCodec>>(reader, geometry);
  }
}

json::Result<Geometry> read_geometry_members(Reader& reader, Kind kind) {
  Geometry geometry;
  // Only the key that fits the kind is read as the shape. "geometries" on a Point, or
  // "coordinates" on a collection, is kept as a foreign member.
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
  // `shaped` tells an absent member from an empty one: "coordinates": [] is accepted, a geometry
  // without the key is not. `typed` needs no such test, since the kind came from a "type" member.
  if (!shaped) return unexpected(reader.fix(json::missing_field(shape_key)));
  return geometry;
}

json::Result<Geometry> read_geometry(Reader& reader) {
  VELTRANE_ASSIGN(Kind kind, object_kind(reader, Place::geometry));
  return read_geometry_members(reader, kind);
}

Status read_properties(Reader& reader, json::Value& properties) {
  // The first character only settles the type; reader.value() still checks the rest, so a word
  // that merely starts with n fails there.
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
  // A null is stored as a value that is present, so write_feature writes "id": null back instead
  // of leaving the member out.
  VELTRANE_ASSIGN(id, reader.value());
  return {};
}

// Unlike a geometry without its coordinates, a feature without "geometry" is no error: it is left
// with none, and write_feature then writes null.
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
    // The kind itself is not needed, as only one fits this place; the call is there to refuse
    // anything else.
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
  // An empty list passes, a missing one does not.
  if (!listed) return unexpected(reader.fix(json::missing_field("features")));
  return collection;
}

// Feature and feature collection are taken out first, so read_geometry_members only ever gets one
// of the seven geometry kinds.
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

// A member of an object being written: one of the foreign members, or one of the model's own,
// which `write_own` writes by its number.
struct Member {
  // `foreign` decides: when it is set, its value is written and `own` is ignored. Both `key` and
  // `foreign` point into the model or at literals, so the model must stay unchanged until the
  // object is written.
  std::string_view key;
  const json::Value* foreign = nullptr;
  int own = 0;
};

// Writes the members in bytewise key order; of a repeated key the last counts.
template <class F>
void write_object(json::Writer& w, std::vector<Member>& members, F&& write_own) {
  // The sort has to be stable, since "last" means last in the list: a=1, b=2, a=3 becomes a=1,
  // a=3, b=2, and the loop skips a=1. The model's own members are added after the foreign ones, so
  // they win over a foreign member of the same key.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  w.begin_object();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    w.key(members[i].key);
    if (members[i].foreign != nullptr) {
      w.value(*members[i].foreign);
    } else {
      write_own(members[i].own);
    }
  }
  w.end_object();
}

// `own_count` is just the room reserved for the members the caller adds next. The entries point at
// the values in `foreign`, which must outlive them.
std::vector<Member> foreign_members(const json::Value::Object& foreign, std::size_t own_count) {
  std::vector<Member> members;
  members.reserve(foreign.size() + own_count);
  for (const auto& [key, value] : foreign)
    members.push_back({key, &value});
  return members;
}

void write_numbers(json::Writer& w, std::span<const double> numbers) {
  w.begin_array();
  for (double number : numbers)
    w.number(number);
  w.end_array();
}

// Positions below which a line's text is not laid out across more threads: a thread costs about
// what writing these takes.
constexpr std::size_t kPositionsPerTextShare = 50'000;

// A number's text as the writer gives it. A converted coordinate is mostly a value of at least 1
// and below 10^15 that is not whole: the writer's text of it is its shortest round-trip digits in
// plain form, which is what to_chars gives, taken straight.
char* put_coordinate(char* at, double value) {
  // 12.5 takes the direct way; 100, 0.25 and 0 go to the writer's own function. So do NaN and the
  // infinities, for which this test is false.
  const double magnitude = std::fabs(value);
  if (magnitude >= 1 && magnitude < 1e15 && value != std::trunc(value)) {
    return std::to_chars(at, at + json::kNumberTextBytes, value).ptr;
  }
  return json::put_json_number(at, value);
}

// The text of `count` positions of one stride from `first`, "[x,y]" each, joined by commas, as
// the writer would write them one by one.
std::string positions_text(const Positions& positions, std::size_t first, std::size_t count) {
  // The pointer writes without checks, so the buffer must cover the worst case: each number with a
  // comma, plus two brackets and a joining comma per position. It is cut to the used length at the
  // end. For a count of 0 the text is empty.
  const std::size_t stride = positions.stride();
  std::string text(count * (stride * (json::kNumberTextBytes + 1) + 3), '\0');
  char* at = text.data();
  const double* numbers = positions.numbers().data() + first * stride;
  for (std::size_t i = 0; i < count; ++i, numbers += stride) {
    if (i > 0) *at++ = ',';
    *at++ = '[';
    for (std::size_t j = 0; j < stride; ++j) {
      if (j > 0) *at++ = ',';
      at = put_coordinate(at, numbers[j]);
    }
    *at++ = ']';
  }
  text.resize(static_cast<std::size_t>(at - text.data()));
  return text;
}

void write_coordinates(json::Writer& w, const Positions& positions) {
  // positions_text steps through the numbers by one fixed stride, so a stride of 0 stays on the
  // plain way, which asks for each position by index.
  const std::size_t stride = positions.stride();
  const std::size_t parts =
      stride == 0 ? 1 : parallel_parts(positions.size(), kPositionsPerTextShare);
  if (parts == 1) {
    w.begin_array();
    for (std::size_t i = 0; i < positions.size(); ++i)
      write_numbers(w, positions[i]);
    w.end_array();
    return;
  }
  // A long line's shares are laid out on their own threads, then joined in order.
  const std::size_t each = (positions.size() + parts - 1) / parts;
  // Sized before the threads start. Each part assigns only its own element, so the parts need no
  // lock between them.
  std::vector<std::string> texts(parts);
  run_parts(parts, [&](std::size_t part) {
    // The share is rounded up, so the last parts may get less or nothing: 5 positions in 4 parts
    // make shares of 2, 2, 1 and 0. The two min calls keep the start and the count within the
    // line, and an empty text is skipped when joining.
    const std::size_t first = std::min(positions.size(), part * each);
    texts[part] = positions_text(positions, first, std::min(each, positions.size() - first));
  });
  w.begin_array();
  for (const std::string& text : texts) {
    if (!text.empty()) w.json_text(text);
  }
  w.end_array();
}

// Peels off one level of nesting per call, polygons then rings, until the overload for Positions
// takes over. The split across threads is thus decided for each line alone.
template <class C>
void write_coordinates(json::Writer& w, const std::vector<C>& items) {
  w.begin_array();
  for (const C& item : items)
    write_coordinates(w, item);
  w.end_array();
}

void write_geometry(json::Writer& w, const Geometry& geometry);

void write_shape(json::Writer& w, const Geometry& geometry) {
  std::visit(
      [&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<Shape, GeometryCollection>) {
          w.begin_array();
          for (const Geometry& member : shape.geometries)
            write_geometry(w, member);
          w.end_array();
        } else if constexpr (std::is_same_v<Shape, Point>) {
          // A Point's position is written bare, [x,y] and not [[x,y]]. Without a position an empty
          // array is written, because coordinates[0] would not exist.
          if (shape.coordinates.empty()) {
            w.begin_array();
            w.end_array();
          } else {
            write_numbers(w, shape.coordinates[0]);
          }
        } else {
          write_coordinates(w, shape.coordinates);
        }
      },
      geometry.shape);
}

// The numbers write_object hands back to the caller's function. own_shape stands for
// "coordinates", "geometries" or "features", depending on the object.
enum Own { own_type, own_shape, own_bbox, own_geometry, own_properties, own_id };

void write_geometry(json::Writer& w, const Geometry& geometry) {
  std::vector<Member> members = foreign_members(geometry.foreign_members, 3);
  const bool collection = std::holds_alternative<GeometryCollection>(geometry.shape);
  members.push_back({"type", nullptr, own_type});
  members.push_back({collection ? "geometries" : "coordinates", nullptr, own_shape});
  // The bbox joins the list only when it is present, so the last branch below can dereference it
  // without a test.
  if (geometry.bbox) members.push_back({"bbox", nullptr, own_bbox});
  write_object(w, members, [&](int own) {
    if (own == own_type) {
      w.string(kTypeNames[geometry.shape.index()]);
    } else if (own == own_shape) {
      write_shape(w, geometry);
    } else {
      write_numbers(w, *geometry.bbox);
    }
  });
}

void write_feature(json::Writer& w, const Feature& feature) {
  std::vector<Member> members = foreign_members(feature.foreign_members, 5);
  members.push_back({"type", nullptr, own_type});
  members.push_back({"geometry", nullptr, own_geometry});
  members.push_back({"properties", nullptr, own_properties});
  // The id is already a json::Value, so it travels like a foreign member and needs no case in the
  // switch.
  if (feature.id) members.push_back({"id", &*feature.id});
  if (feature.bbox) members.push_back({"bbox", nullptr, own_bbox});
  write_object(w, members, [&](int own) {
    switch (own) {
      case own_type:
        w.string("Feature");
        break;
      case own_geometry:
        if (feature.geometry) {
          write_geometry(w, *feature.geometry);
        } else {
          w.null();
        }
        break;
      case own_properties:
        w.value(feature.properties);
        break;
      default:
        write_numbers(w, *feature.bbox);
    }
  });
}

}  // namespace

// Succeeds only if one document is read and reader.finish() then accepts what follows it.
json::Result<GeoJson> parse_geojson(std::string_view text) {
  Reader reader(text);
  VELTRANE_ASSIGN(GeoJson document, read_document(reader));
  VELTRANE_TRY(reader.finish());
  return document;
}

// An estimate, not a bound: properties and foreign members are not counted. One feature with 1000
// positions of two numbers gives 256 + 256 + 24 * 2000 = 48512.
std::size_t expected_geojson_length(const FeatureCollection& collection) {
  std::size_t numbers = 0;
  for (const Feature& feature : collection.features) {
    if (!feature.geometry) continue;
    for_each_line(*feature.geometry,
                  [&](const Positions& positions) { numbers += positions.numbers().size(); });
  }
  return 256 + 256 * collection.features.size() + 24 * numbers;
}

// As the keys are sorted, "type" comes after "features" in the text, and look_ahead_kind would
// have to pass over all features to find it.
void write_geojson(json::Writer& w, const FeatureCollection& collection) {
  std::vector<Member> members = foreign_members(collection.foreign_members, 3);
  members.push_back({"type", nullptr, own_type});
  members.push_back({"features", nullptr, own_shape});
  if (collection.bbox) members.push_back({"bbox", nullptr, own_bbox});
  write_object(w, members, [&](int own) {
    if (own == own_type) {
      w.string("FeatureCollection");
    } else if (own == own_shape) {
      w.begin_array();
      for (const Feature& feature : collection.features)
        write_feature(w, feature);
      w.end_array();
    } else {
      write_numbers(w, *collection.bbox);
    }
  });
}

// The positions' arrays, with one stride while the counts agree.
std::span<const double> Positions::operator[](std::size_t index) const {
  // An empty `starts_` means that all positions have the same length. Otherwise it holds one
  // offset more than there are positions, so index + 1 is valid for the last one too. The index is
  // not checked, and the view ends when the numbers are reallocated.
  if (starts_.empty()) return std::span(numbers_).subspan(index * stride_, stride_);
  return std::span(numbers_).subspan(starts_[index], starts_[index + 1] - starts_[index]);
}

// Numbers that do not fill a whole position are cut off: 7 numbers with stride 2 give 3 positions
// and keep 6. A stride of 0 gives no positions instead of a division by zero.
Positions Positions::from_numbers(std::vector<double> numbers, std::size_t stride) {
  Positions positions;
  positions.count_ = stride == 0 ? 0 : numbers.size() / stride;
  positions.stride_ = stride;
  numbers.resize(positions.count_ * stride);
  positions.numbers_ = std::move(numbers);
  return positions;
}

void Positions::reserve(std::size_t positions, std::size_t numbers_each) {
  numbers_.reserve(positions * numbers_each);
}

// The span must not point into this object's own numbers, since the insert may move them.
void Positions::add(std::span<const double> position) {
  const std::size_t start = numbers_.size();
  numbers_.insert(numbers_.end(), position.begin(), position.end());
  end_position(start);
}

// `start` is the size of numbers_ before the position was appended. The first position sets the
// stride, and the first of another length switches to offsets for good. After three positions of 2
// numbers, one of 3 arrives with start 6: starts_ becomes 0, 2, 4, 6 and then gets 9. From there
// on each position adds its end, even if its length matches the stride again.
void Positions::end_position(std::size_t start) {
  const std::size_t length = numbers_.size() - start;
  if (count_ == 0) {
    stride_ = length;
  } else if (starts_.empty() && length != stride_) {
    starts_.reserve(count_ + 2);
    for (std::size_t i = 0; i <= count_; ++i)
      starts_.push_back(i * stride_);
  }
  if (!starts_.empty()) starts_.push_back(numbers_.size());
  ++count_;
}

}  // namespace veltrane::boundary
