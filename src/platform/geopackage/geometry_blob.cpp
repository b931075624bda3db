/*
 * Turns a GeoPackage blob into GeoJSON text, plain polygon numbers or a bare type code. Each entry
 * point has wkb_of check the header and cut it off with the envelope, then moves one Cursor
 * through the WKB that is left. Nested calls advance that same cursor, so parts must be read in
 * exactly the order they are stored, and each nested geometry header sets the byte order anew. The
 * text path returns the first failure with its message and drops the half-written text; the
 * numbers path gives only an empty result, so its caller can fall back to the text path.
 */
#include "platform/geopackage/geometry_blob.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/json/writer.hpp"

namespace veltrane::geopackage {
namespace {

using Failure = Unexpected<std::string>;

Failure fail(std::string message) {
  return unexpected(std::move(message));
}

// Indexed by Kind::base, so the order must follow the WKB codes 1 to 7; slot 0 only fills the gap.
// read_kind refuses other codes before a name is looked up.
constexpr std::array<std::string_view, 8> kKindNames = {
    "",           "Point",           "LineString",   "Polygon",
    "MultiPoint", "MultiLineString", "MultiPolygon", "GeometryCollection"};

// A cursor over WKB bytes; every read checks the bytes left.
class Cursor {
 public:
  explicit Cursor(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - at_; }
  // Set from the order byte that opens each geometry, and in force until the next such byte is
  // read.
  bool little = true;

  Expected<std::uint8_t, std::string> byte() {
    if (left() < 1) return fail("the geometry ends early");
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  Expected<std::uint32_t, std::string> u32() {
    if (left() < 4) return fail("the geometry ends early");
    std::uint32_t value = 0;
    // Copied rather than cast, because WKB has no padding and a number can start at an unaligned
    // address.
    std::memcpy(&value, bytes_.data() + at_, 4);
    at_ += 4;
    // Swaps only when the data's order differs from the machine's. On a little-endian machine the
    // big-endian bytes 00 00 00 03 load as 0x03000000 and are swapped to 3.
    if (little != (std::endian::native == std::endian::little)) value = __builtin_bswap32(value);
    return value;
  }
  Expected<double, std::string> f64() {
    if (left() < 8) return fail("the geometry ends early");
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes_.data() + at_, 8);
    at_ += 8;
    if (little != (std::endian::native == std::endian::little)) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
  }
  void skip(std::size_t count) { at_ += count; }

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

struct Kind {
  std::uint32_t base = 0;
  bool z = false;
  bool m = false;
  // The doubles stored for each position, which must all be read even where M is then dropped: 2
  // for XY, 3 for XYZ or XYM, 4 for XYZM.
  std::size_t dimensions() const { return 2 + (z ? 1 : 0) + (m ? 1 : 0); }
  std::uint32_t iso_code() const { return base + (z ? 1000 : 0) + (m ? 2000 : 0); }
};

// The geometry kind, ISO style (1000s for Z, M, ZM) or with the EWKB high flags, whatever its
// base type; `has_srid` tells whether an EWKB SRID follows.
Expected<Kind, std::string> read_any_kind(Cursor& cursor, bool& has_srid) {
  VELTRANE_ASSIGN(const std::uint8_t order, cursor.byte());
  if (order > 1) return fail("unknown byte order " + std::to_string(order));
  cursor.little = order == 1;
  VELTRANE_ASSIGN(std::uint32_t code, cursor.u32());
  Kind kind;
  kind.z = (code & 0x80000000u) != 0;
  kind.m = (code & 0x40000000u) != 0;
  has_srid = (code & 0x20000000u) != 0;
  // With the flag bits gone, both styles meet in the division below. EWKB 0x80000003 leaves 3 with
  // z already set; ISO 1003 gives base 3 and sets z in case 1; ISO 3006 gives base 6 with both.
  code &= 0x0FFFFFFFu;
  switch (code / 1000) {
    case 1:
      kind.z = true;
      break;
    case 2:
      kind.m = true;
      break;
    case 3:
      kind.z = kind.m = true;
      break;
    case 0:
      break;
    default:
      return fail("unknown geometry type " + std::to_string(code));
  }
  kind.base = code % 1000;
  return kind;
}

// The kind of a geometry this converter writes.
Expected<Kind, std::string> read_kind(Cursor& cursor) {
  bool has_srid = false;
  VELTRANE_ASSIGN(const Kind kind, read_any_kind(cursor, has_srid));
  const std::uint32_t code = kind.iso_code();
  if (kind.base >= 8 && kind.base <= 17) {
    return fail("curve and surface geometries are not supported (type " + std::to_string(code) +
                ")");
  }
  if (kind.base < 1 || kind.base > 7) return fail("unknown geometry type " + std::to_string(code));
  // The SRID sits between the type and the body. Its value is not used, but it has to be consumed
  // or its four bytes would be taken for the first count or coordinate.
  if (has_srid) VELTRANE_TRY(cursor.u32());
  return kind;
}

class Converter {
 public:
  explicit Converter(Cursor& cursor) : cursor_(cursor) {}

  // Writes one whole geometry object, header included. The budget passes through unchanged here;
  // only a collection in body lowers it for its children.
  Expected<void, std::string> geometry(int budget) {
    VELTRANE_ASSIGN(const Kind kind, read_kind(cursor_));
    writer_.begin_object();
    writer_.key("type");
    writer_.string(kKindNames[kind.base]);
    writer_.key(kind.base == 7 ? "geometries" : "coordinates");
    VELTRANE_TRY(body(kind, budget));
    writer_.end_object();
    return {};
  }

  std::string take() { return writer_.take(); }

 private:
  // A count, refused when its elements could not fit in the bytes left.
  Expected<std::uint32_t, std::string> count(std::size_t smallest_element) {
    VELTRANE_ASSIGN(const std::uint32_t n, cursor_.u32());
    // Dividing the bytes left avoids multiplying a count that comes from the data. With 100 bytes
    // left and 16-byte positions, 6 is the largest count accepted.
    if (n > cursor_.left() / smallest_element) return fail("a count runs past the end");
    return n;
  }

  Expected<void, std::string> position(const Kind& kind) {
    std::array<double, 4> numbers{};
    // Reads M along with the rest, so the cursor ends at the next position although M is never
    // written.
    for (std::size_t i = 0; i < kind.dimensions(); ++i) {
      VELTRANE_ASSIGN(numbers[i], cursor_.f64());
    }
    writer_.begin_array();
    // An empty point holds NaN for every number.
    if (!(std::isnan(numbers[0]) && std::isnan(numbers[1]))) {
      writer_.number(numbers[0]);
      writer_.number(numbers[1]);
      if (kind.z) writer_.number(numbers[2]);
    }
    writer_.end_array();
    return {};
  }

  Expected<void, std::string> positions(const Kind& kind) {
    VELTRANE_ASSIGN(const std::uint32_t n, count(8 * kind.dimensions()));
    writer_.begin_array();
    for (std::uint32_t i = 0; i < n; ++i)
      VELTRANE_TRY(position(kind));
    writer_.end_array();
    return {};
  }

  Expected<void, std::string> rings(const Kind& kind) {
    // A ring takes at least the four bytes of its own point count, which is all an empty ring has.
    VELTRANE_ASSIGN(const std::uint32_t n, count(4));
    writer_.begin_array();
    for (std::uint32_t i = 0; i < n; ++i)
      VELTRANE_TRY(positions(kind));
    writer_.end_array();
    return {};
  }

  // The members of a multi kind: each a whole WKB geometry of the one kind that belongs there.
  Expected<void, std::string> members(const Kind& kind, std::uint32_t member_base) {
    // Five bytes is the least a member can take: one for the byte order and four for the type.
    VELTRANE_ASSIGN(const std::uint32_t n, count(5));
    writer_.begin_array();
    for (std::uint32_t i = 0; i < n; ++i) {
      VELTRANE_ASSIGN(const Kind member, read_kind(cursor_));
      if (member.base != member_base) {
        return fail(std::string(kKindNames[kind.base]) + " holds a " +
                    std::string(kKindNames[member.base]));
      }
      // Uses the member's own kind, since its header decides how many numbers each of its
      // positions has.
      VELTRANE_TRY(body_coordinates(member));
    }
    writer_.end_array();
    return {};
  }

  Expected<void, std::string> body_coordinates(const Kind& kind) {
    switch (kind.base) {
      case 1:
        return position(kind);
      case 2:
        return positions(kind);
      // Only base 3 gets here: body passes 1 to 3, and members has matched the base against 1, 2
      // or 3.
      default:
        return rings(kind);
    }
  }

  Expected<void, std::string> body(const Kind& kind, int budget) {
    switch (kind.base) {
      case 1:
      case 2:
      case 3:
        return body_coordinates(kind);
      case 4:
        return members(kind, 1);
      case 5:
        return members(kind, 2);
      case 6:
        return members(kind, 3);
      default:
        break;
    }
    // Bounds the recursion between geometry and body. A budget of 32 allows 32 collections inside
    // one another: the outermost sees 32, the last sees 1, and one more would see 0 and fail.
    // Other kinds are still read at 0.
    if (budget == 0) return fail("geometry collections nest too deeply");
    VELTRANE_ASSIGN(const std::uint32_t n, count(5));
    writer_.begin_array();
    for (std::uint32_t i = 0; i < n; ++i)
      VELTRANE_TRY(geometry(budget - 1));
    writer_.end_array();
    return {};
  }

  Cursor& cursor_;
  json::Writer writer_;
};

// The envelope's length by the flags' indicator: none, xy, xyz, xym or xyzm.
Expected<std::size_t, std::string> envelope_length(std::uint8_t flags) {
  constexpr std::array<std::size_t, 5> kLengths = {0, 32, 48, 48, 64};
  // The indicator is bits 1 to 3 of the flags. Flags 0x03 give indicator 1, an envelope of four
  // doubles or 32 bytes; indicators 5 to 7 have no length and are refused.
  const std::uint8_t indicator = (flags >> 1) & 0x07;
  if (indicator >= kLengths.size()) {
    return fail("invalid envelope indicator " + std::to_string(indicator));
  }
  return kLengths[indicator];
}

// The WKB after the blob's header and envelope.
Expected<std::span<const std::byte>, std::string> wkb_of(std::span<const std::byte> blob) {
  constexpr std::size_t kFixedHeader = 8;
  if (blob.size() < kFixedHeader) return fail("the blob is shorter than its header");
  if (blob[0] != std::byte{'G'} || blob[1] != std::byte{'P'}) {
    return fail("the blob does not start with \"GP\"");
  }
  if (blob[2] != std::byte{0}) {
    return fail("unknown blob version " + std::to_string(static_cast<int>(blob[2])));
  }
  const auto flags = static_cast<std::uint8_t>(blob[3]);
  if ((flags & 0x20) != 0) return fail("extended geometry blobs are not supported");
  VELTRANE_ASSIGN(const std::size_t envelope, envelope_length(flags));
  // The subtraction cannot wrap, because blobs shorter than the fixed header were refused above.
  if (blob.size() - kFixedHeader < envelope) return fail("the envelope runs past the end");
  return blob.subspan(kFixedHeader + envelope);
}

// The rings of one polygon of the given kind onto `rings`; false where the text road is to read
// the blob instead.
bool read_polygon_rings(Cursor& cursor, const Kind& kind, std::vector<std::vector<double>>& rings) {
  const std::size_t dimensions = kind.dimensions();
  const auto count = cursor.u32();
  if (!count || *count > cursor.left() / 4) return false;
  rings.resize(*count);
  for (std::vector<double>& ring : rings) {
    const auto points = cursor.u32();
    // Covers every number of the ring at once, which is what allows the unchecked dereference of
    // f64 below.
    if (!points || *points > cursor.left() / (8 * dimensions)) return false;
    ring.reserve(static_cast<std::size_t>(*points) * (kind.z ? 3 : 2));
    for (std::uint32_t i = 0; i < *points; ++i) {
      std::array<double, 4> numbers{};
      for (std::size_t d = 0; d < dimensions; ++d)
        numbers[d] = *cursor.f64();  // the count check above leaves room for every number
      // A flat list of numbers has no way to show an empty position, so the whole blob is left to
      // the text path.
      if (std::isnan(numbers[0]) && std::isnan(numbers[1])) return false;
      ring.push_back(numbers[0]);
      ring.push_back(numbers[1]);
      if (kind.z) ring.push_back(numbers[2]);
    }
  }
  return true;
}

}  // namespace

// An empty result does not mean a bad blob: it also stands for other kinds and for shapes this
// form cannot hold.
std::optional<PolygonNumbers> geometry_blob_polygons(std::span<const std::byte> blob) {
  const auto wkb = wkb_of(blob);
  if (!wkb) return std::nullopt;
  Cursor cursor(*wkb);
  const auto kind = read_kind(cursor);
  if (!kind || (kind->base != 3 && kind->base != 6)) return std::nullopt;
  PolygonNumbers out;
  out.stride = kind->z ? 3 : 2;
  out.multi = kind->base == 6;
  if (!out.multi) {
    if (!read_polygon_rings(cursor, *kind, out.polygons.emplace_back())) return std::nullopt;
    return out;
  }
  const auto members = cursor.u32();
  // Checked before the resize, so a damaged count cannot ask for more polygons than the bytes
  // could hold.
  if (!members || *members > cursor.left() / 5) return std::nullopt;
  out.polygons.resize(*members);
  for (auto& rings : out.polygons) {
    const auto member = read_kind(cursor);
    // A member of other numbers than the whole would give positions of two strides.
    if (!member || member->base != 3 || member->z != kind->z) return std::nullopt;
    if (!read_polygon_rings(cursor, *member, rings)) return std::nullopt;
  }
  return out;
}

Expected<std::string, std::string> geometry_blob_to_geojson(std::span<const std::byte> blob) {
  VELTRANE_ASSIGN(const std::span<const std::byte> wkb, wkb_of(blob));
  Cursor cursor(wkb);
  Converter converter(cursor);
  VELTRANE_TRY(converter.geometry(kCollectionNestingBudget));
  return converter.take();
}

Expected<std::uint32_t, std::string> geometry_blob_type(std::span<const std::byte> blob) {
  VELTRANE_ASSIGN(const std::span<const std::byte> wkb, wkb_of(blob));
  Cursor cursor(wkb);
  bool has_srid = false;
  // Uses read_any_kind rather than read_kind, which would refuse the curve types 8 to 17 that this
  // function reports.
  VELTRANE_ASSIGN(const Kind kind, read_any_kind(cursor, has_srid));
  if (kind.base < 1 || kind.base > 17) {
    return fail("unknown geometry type " + std::to_string(kind.base));
  }
  return kind.iso_code();
}

}  // namespace veltrane::geopackage
