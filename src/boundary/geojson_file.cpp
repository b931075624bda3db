/*
 * Loads a GeoJSON file as polygon features in WGS 84 longitude and latitude. The text is
 * size-checked, read, brought to UTF-8 and parsed; then the top-level "crs" member is resolved
 * through its EPSG code to a projection. Only after that is the document wrapped as a collection,
 * filtered to polygons and, if a projection was found, converted in place. A "crs" that yields no
 * code leaves the coordinates as they stand, while a code that cannot be used fails the load.
 */
#include "boundary/geojson_file.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "boundary/loading.hpp"
#include "boundary/reprojection.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLatin1Warning =
    "Some texts of the GeoJSON file are not UTF-8; they were read as Latin-1 (ISO 8859-1). Check "
    "accented names, or export the file as UTF-8.";

// A lone feature or geometry becomes a collection of one. Its foreign members stay on it rather
// than move to the collection, so a "crs" has to be looked up before this call.
FeatureCollection as_collection(GeoJson&& document) {
  if (auto* collection = std::get_if<FeatureCollection>(&document)) return std::move(*collection);
  FeatureCollection collection;
  if (auto* feature = std::get_if<Feature>(&document)) {
    collection.features.push_back(std::move(*feature));
  } else {
    Feature bare;
    bare.geometry = std::move(std::get<Geometry>(document));
    collection.features.push_back(std::move(bare));
  }
  return collection;
}

// The foreign members of the top-level object, where a "crs" member stands.
json::Value::Object& top_level_members(GeoJson& document) {
  // The spelled-out return type keeps this a reference into the document, which lets the caller
  // erase members in place.
  return std::visit([](auto& object) -> json::Value::Object& { return object.foreign_members; },
                    document);
}

std::optional<std::uint32_t> decimal(std::string_view digits) {
  // Nine digits at most, leading zeros included: 999999999 still fits 32 bits, so the loop cannot
  // overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// Only `text` is folded, and only its ASCII letters, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The OGC's own longitude-and-latitude systems, by the EPSG code of the same datum.
std::optional<std::uint32_t> ogc_code(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, std::uint32_t>, 3> kOgc = {
      {{"CRS84", 4326}, {"CRS83", 4269}, {"CRS27", 4267}}};
  for (const auto& [ogc, epsg] : kOgc) {
    if (name == ogc) return epsg;
  }
  return std::nullopt;
}

// Prefixes match in any case, but the authority after them must be in capitals: "epsg:3978" gives
// 3978, "urn:ogc:def:crs:epsg::3978" nothing.
std::optional<std::uint32_t> code_of_name(std::string_view name) {
  if (starts_with_ignoring_case(name, "epsg:")) return decimal(name.substr(5));
  if (starts_with_ignoring_case(name, "http://www.opengis.net/def/crs/")) {
    // 31 is the length of the prefix just matched. Of "EPSG/0/3978" the part before the first
    // slash is the authority and the part after the last is the code; the version between is
    // ignored.
    name.remove_prefix(31);
    const std::size_t last = name.rfind('/');
    if (last == std::string_view::npos) return std::nullopt;
    const std::string_view authority = name.substr(0, name.find('/'));
    if (authority == "EPSG") return decimal(name.substr(last + 1));
    if (authority == "OGC") return ogc_code(name.substr(last + 1));
    return std::nullopt;
  }
  // urn:ogc:def:crs:AUTHORITY:[VERSION]:CODE
  if (!starts_with_ignoring_case(name, "urn:ogc:def:crs:")) return std::nullopt;
  name.remove_prefix(16);
  const std::size_t first = name.find(':');
  const std::size_t last = name.rfind(':');
  // "EPSG::3978" has colons at 4 and 5 and gives 3978; "EPSG:3978" has a single one, so first
  // equals last and it gives nothing.
  if (first == std::string_view::npos || last == first) return std::nullopt;
  const std::string_view authority = name.substr(0, first);
  const std::string_view code = name.substr(last + 1);
  if (authority == "EPSG") return decimal(code);
  if (authority == "OGC") return ogc_code(code);
  return std::nullopt;
}

// An empty optional means the coordinates need no conversion, either because no code was found or
// because its system is taken as WGS 84.
Result<std::optional<Projection>> crs_projection(const json::Value& crs) {
  const std::optional<std::uint32_t> code = crs_member_epsg_code(crs);
  if (!code) return std::optional<Projection>();
  const auto refused = [&] {
    return unexpected(AppError::invalid_input(
        "GeoJSON CRS EPSG:" + std::to_string(*code) +
        " is not supported for automatic reprojection. Export the boundary to WGS84 / "
        "EPSG:4326."));
  };
  // Checked before the cast to 16 bits, which would turn 69862 into 4326 and pick a wrong system.
  if (*code < 1 || *code > 65535) return refused();
  auto projection = projection_from_epsg(static_cast<std::uint16_t>(*code));
  if (!projection) return refused();
  if (is_taken_as_wgs84(*projection)) return std::optional<Projection>();
  return std::optional<Projection>(std::move(*projection));
}

Result<std::string> read_text(const fs::path& path, const BoundaryLimits& limits,
                              Warnings& warnings) {
  VELTRANE_ASSIGN(std::string bytes, read_whole_file(path, limits.max_geojson_bytes));
  if (text::is_valid_utf8(bytes)) return bytes;
  // Added before parsing, so the warning stays in the list even if the load fails later.
  warnings.emplace_back(kLatin1Warning);
  return text::utf8_with_latin1_fallback(bytes);
}

}  // namespace

std::optional<std::uint32_t> crs_member_epsg_code(const json::Value& crs) {
  const json::Value* type = crs.find("type");
  const json::Value* properties = crs.find("properties");
  if (type == nullptr || properties == nullptr || type->kind() != json::Value::Kind::string) {
    return std::nullopt;
  }
  if (type->as_string() == "name") {
    const json::Value* name = properties->find("name");
    if (name == nullptr || name->kind() != json::Value::Kind::string) return std::nullopt;
    return code_of_name(name->as_string());
  }
  if (type->as_string() == "EPSG") {
    const json::Value* code = properties->find("code");
    // A code written as a string, such as "3978", or a negative one gives nothing.
    if (code == nullptr || code->kind() != json::Value::Kind::unsigned_integer) return std::nullopt;
    // Without this check the cast would cut 4294971622 down to 4326.
    if (code->as_unsigned() > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(code->as_unsigned());
  }
  return std::nullopt;
}

Result<FeatureCollection> read_geojson_boundary(const fs::path& path, const BoundaryLimits& limits,
                                                Warnings& warnings) {
  VELTRANE_TRY(check_file_size(path, limits.max_geojson_bytes));
  VELTRANE_ASSIGN(std::string text, read_text(path, limits, warnings));
  auto document = parse_geojson(text::without_byte_order_mark(text));
  if (!document) {
    return unexpected(AppError::invalid_input("Invalid GeoJSON: " + document.error().text()));
  }
  // A file that names its system is converted from it, as a .prj would have it.
  // Of a repeated member the last counts.
  json::Value::Object& members = top_level_members(*document);
  const auto crs = std::find_if(members.rbegin(), members.rend(),
                                [](const auto& member) { return member.first == "crs"; });
  // `members` and `crs` point into the document, so they must not be used once it is moved from
  // below.
  std::optional<Projection> source;
  if (crs != members.rend()) {
    VELTRANE_ASSIGN(source, crs_projection(crs->second));
    // The members would name a system its converted coordinates are no longer in.
    if (source) std::erase_if(members, [](const auto& member) { return member.first == "crs"; });
  }
  // Filtering comes first, so that only the features kept are converted.
  VELTRANE_ASSIGN(FeatureCollection collection,
                  keep_polygon_features(as_collection(std::move(*document))));
  if (source) VELTRANE_TRY(reproject_features_to_wgs84(collection.features, *source));
  return collection;
}

}  // namespace veltrane::boundary
