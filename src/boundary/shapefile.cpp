/*
 * Turns the polygon records of a shapefile, plain or zipped, into features in longitude and
 * latitude. A zip is unpacked to a folder of its own, its single .shp is found, and from there it
 * takes the same path as a plain file. That path checks sizes, settles the source system from the
 * .prj, reads the records, keeps the polygons and converts them in place if the system calls for
 * it. Failures come back as results with a message for the user, while oddities that can be read
 * past are added to the caller's warnings.
 */
#include "boundary/shapefile.hpp"

#include <re2/re2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "boundary/loading.hpp"
#include "boundary/reprojection.hpp"
#include "boundary/ring_nesting.hpp"
#include "platform/text/number_text.hpp"
#include "platform/zip/zip_extract.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;

AppError io_error(const std::error_code& error) {
  return AppError::io_from_errno(error.value());
}

// The companion file of the same stem with `extension` in any letter case, preferring the
// lower-case spelling.
std::optional<fs::path> companion_file(const fs::path& shp, std::string_view extension) {
  std::error_code error;
  fs::path exact = shp;
  exact.replace_extension(extension);
  // An error here counts as not found, and the search through the folder follows.
  if (fs::is_regular_file(exact, error)) return exact;
  // A bare file name has an empty parent path, which cannot be listed, so the current folder is
  // named outright.
  const fs::path folder = shp.has_parent_path() ? shp.parent_path() : fs::path(".");
  // The stem must match exactly and only the extension may differ in case: Lake.shp finds Lake.PRJ
  // but not lake.PRJ. A folder that cannot be listed ends the loop, and the companion counts as
  // absent.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& candidate = it->path();
    if (candidate.stem() == shp.stem() && lowercase_extension(candidate) == extension &&
        fs::is_regular_file(candidate, error)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Changes ASCII letters only, so the bytes of other UTF-8 characters pass through whatever the
// locale.
std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Looks for the keywords of WKT 1 and WKT 2 anywhere in the text, without parsing it. The answer
// is therefore there even for text PROJ cannot read, and decides whether that is an error or is
// let pass.
bool declares_projected_system(std::string_view wkt) {
  const std::string upper = ascii_upper(wkt);
  for (std::string_view keyword : {"PROJCS", "LOCAL_CS", "PROJECTEDCRS", "PROJCRS"}) {
    if (upper.find(keyword) != std::string::npos) return true;
  }
  return false;
}

// The last EPSG authority of the text whose code fits 16 bits: in WKT, the outermost element's.
std::optional<std::uint16_t> last_epsg_code(std::string_view wkt) {
  // Compiled once and shared by all calls. It matches the AUTHORITY form of WKT 1; the ID form of
  // WKT 2 is not matched, and such text goes to PROJ as a whole.
  static const RE2 authority(R"re((?i)AUTHORITY\s*\[\s*"EPSG"\s*,\s*"(\d+)"\s*\])re");
  std::optional<std::uint16_t> code;
  re2::StringPiece rest(wkt.data(), wkt.size());
  std::string digits;
  // Each match replaces the one before. A projected system closes after its parts, so with 4269 on
  // the inner geographic system and 26917 at the end, 26917 is kept.
  while (RE2::FindAndConsume(&rest, authority, &digits)) {
    std::uint32_t value = 0;
    bool fits = true;
    for (char digit : digits) {
      value = value * 10 + static_cast<std::uint32_t>(digit - '0');
      // Checked after each digit, so the value never passes 655359 and cannot overflow however
      // long the number is. A code too large is skipped and an earlier one stays.
      if (value > 0xFFFF) {
        fits = false;
        break;
      }
    }
    if (fits) code = static_cast<std::uint16_t>(value);
  }
  return code;
}

// Begins with the parenthesis that closes the one opened by the lead texts below.
constexpr std::string_view kExportAdvice =
    "). Export the boundary to WGS84 / EPSG:4326 and try again.";

Result<Projection> projection_of_wkt(std::string_view wkt) {
  auto projection = projection_from_wkt(wkt);
  if (projection) return std::move(*projection);
  const ProjectionError& error = projection.error();
  const std::string_view lead = error.kind == ProjectionError::Kind::unreadable
                                    ? "Could not interpret the shapefile .prj CRS ("
                                    : "Unsupported projected CRS in .prj (";
  return unexpected(
      AppError::invalid_input(std::string(lead) + error.message + std::string(kExportAdvice)));
}

// A geographic .prj needs converting only on a datum other than WGS 84 and NAD83. One that PROJ
// cannot read is taken as longitude and latitude as they stand.
std::optional<Projection> geographic_source(std::string_view wkt) {
  auto projection = projection_from_wkt(wkt);
  // Nothing means that the coordinates are used as they stand, which also holds for a system PROJ
  // can read but that is not geographic. NAD27 passes all three tests and is returned for
  // conversion.
  if (!projection || !is_geographic_projection(*projection) || is_taken_as_wgs84(*projection)) {
    return std::nullopt;
  }
  return std::move(*projection);
}

// The system the .prj declares, when its coordinates need converting; without a .prj they are
// longitude and latitude already.
Result<std::optional<Projection>> source_projection(const fs::path& shp,
                                                    std::uint64_t max_prj_bytes) {
  const std::optional<fs::path> prj = companion_file(shp, "prj");
  // A success holding an empty optional: no conversion is needed, which is not an error.
  if (!prj) return std::optional<Projection>();
  auto text = read_utf8_file(*prj, max_prj_bytes);
  if (!text) {
    return unexpected(
        AppError::invalid_input("Could not read shapefile projection '" + prj->string() +
                                "': " + text.error().cause().value_or(text.error().message())));
  }
  // Only text without a projected keyword may go unread by PROJ. Past this line the coordinates
  // may be in metres, so a system that cannot be built is an error.
  if (!declares_projected_system(*text)) return geographic_source(*text);
  std::optional<Projection> candidate;
  if (const auto code = last_epsg_code(*text)) {
    // A geographic code around which the WKT builds a projected system is the wrong one.
    if (auto by_code = projection_from_epsg(*code);
        by_code && !is_geographic_projection(*by_code)) {
      candidate = std::move(*by_code);
    }
  }
  // Reached when the text has no code that fits, when PROJ does not know the code, or when the
  // code is geographic, as when only the inner system carries an authority. The whole WKT is then
  // the last resort.
  if (!candidate) {
    VELTRANE_ASSIGN(Projection by_wkt, projection_of_wkt(*text));
    candidate = std::move(by_wkt);
  }
  if (is_geographic_projection(*candidate)) return std::optional<Projection>();
  return candidate;
}

// A header length shorter than the file is an old writer's slip when the .shx index ends its
// records where the file ends: they are read to there.
void trust_index_over_short_header(shapefile::ShpReader& reader, const fs::path& shp,
                                   Warnings& warnings) {
  // Only a header that claims too little is dealt with here.
  if (reader.declared_length() >= reader.file_length()) return;
  const std::optional<fs::path> shx = companion_file(shp, "shx");
  if (!shx) return;
  const auto records_end = shapefile::shx_records_end(*shx);
  // The index must end exactly at the file's length. With a header of 1000 bytes and a file of
  // 1500, an index ending at 1500 is believed, and one ending at 1400 leaves the header's length
  // in force.
  if (!records_end || *records_end != reader.file_length()) return;
  reader.read_to_file_end();
  warnings.push_back("The shapefile header gives a length of " +
                     std::to_string(reader.declared_length()) + " bytes, shorter than the file (" +
                     std::to_string(reader.file_length()) +
                     " bytes); its records were read to the end of the file, as its .shx index "
                     "lists them.");
}

Result<std::vector<Feature>> read_polygon_records(const fs::path& shp, Warnings& warnings) {
  auto reader = shapefile::ShpReader::open(shp);
  if (!reader) {
    return unexpected(AppError::invalid_input(
        "Could not read shapefile '" + shp.string() + "': " + reader.error() +
        ". Keep the .shp with its companion files (.shx, .dbf, \u2026) in the same folder."));
  }
  // Settled before the first record is read, since it can move the place where reading ends.
  trust_index_over_short_header(*reader, shp, warnings);
  std::vector<Feature> features;
  while (true) {
    // Three outcomes: an error fails the whole read and drops the features so far, an empty
    // optional is the normal end, and anything else is a record.
    auto record = reader->next();
    if (!record) return unexpected(AppError::shapefile(std::move(record).error()));
    if (!*record) return features;
    // Records of other types are passed over, so the list may come back empty;
    // keep_polygon_features then refuses it.
    if (!shapefile::is_polygon_type((*record)->type)) continue;
    Feature feature;
    feature.geometry = shape_rings_to_geometry(std::move((*record)->rings));
    features.push_back(std::move(feature));
  }
}

// Each file is held to the limit on its own, not their sum. A missing companion is no error, and
// the .prj has its own smaller reading step with a separate limit.
Status check_shapefile_sizes(const fs::path& shp, std::uint64_t limit) {
  VELTRANE_TRY(check_file_size(shp, limit));
  for (std::string_view extension : {"shx", "dbf"}) {
    if (const auto companion = companion_file(shp, extension)) {
      VELTRANE_TRY(check_file_size(*companion, limit));
    }
  }
  return Ok{};
}

// Input and archive failures keep their own message, while the limit kinds are worded from the
// same limits that were given to the extraction.
AppError zip_app_error(zip::ZipError error, const BoundaryLimits& limits) {
  using Kind = zip::ZipError::Kind;
  switch (error.kind) {
    case Kind::io:
      return IoError{error.code, std::move(error.message)};
    case Kind::archive:
      return ArchiveError{std::move(error.message)};
    case Kind::too_many_bytes:
      return AppError::invalid_input(
          "The zip archive is too large: a zipped boundary may unpack to at most " +
          text::byte_count_text(limits.max_extracted_bytes) + ". " + std::string(kSimplifyAdvice));
    case Kind::too_high_ratio:
      return AppError::invalid_input("The zip archive unpacks to more than " +
                                     std::to_string(limits.max_expansion_ratio) +
                                     " times its own size, which no zipped boundary does.");
    case Kind::too_many_entries:
      return AppError::invalid_input("The zip archive holds more than " +
                                     std::to_string(limits.max_archive_entries) +
                                     " files and folders, which no zipped boundary does.");
  }
  // Reached only by a kind outside the enumerators above.
  return ArchiveError{std::move(error.message)};
}

}  // namespace

Result<FeatureCollection> read_shapefile_boundary(const fs::path& shp, const BoundaryLimits& limits,
                                                  Warnings& warnings) {
  std::error_code error;
  // Any failure to look at the path counts as not found, and so does a folder.
  if (!fs::is_regular_file(shp, error)) {
    return unexpected(AppError::invalid_input("Shapefile not found: " + shp.string()));
  }
  VELTRANE_TRY(check_shapefile_sizes(shp, limits.max_shapefile_bytes));
  // Comes before the records are read, so that a .prj that cannot be used fails before the work of
  // reading a large file.
  VELTRANE_ASSIGN(std::optional<Projection> source, source_projection(shp, limits.max_prj_bytes));
  FeatureCollection collection;
  VELTRANE_ASSIGN(collection.features, read_polygon_records(shp, warnings));
  // Comes before the conversion, so that only the geometry that is kept is converted; it fails
  // when no polygon is left.
  VELTRANE_ASSIGN(collection, keep_polygon_features(std::move(collection)));
  if (source) VELTRANE_TRY(reproject_features_to_wgs84(collection.features, *source));
  return collection;
}

Result<FeatureCollection> read_zipped_shapefile_boundary(const fs::path& zip,
                                                         const BoundaryLimits& limits,
                                                         Warnings& warnings) {
  // Must stay in scope until the read below has returned, because the .shp and its companions lie
  // inside it.
  auto folder = zip::PrivateFolder::create("veltrane-boundary");
  if (!folder) return unexpected(zip_app_error(std::move(folder).error(), limits));
  const zip::ExtractLimits caps = {
      .max_total_bytes = limits.max_extracted_bytes,
      .max_ratio = limits.max_expansion_ratio,
      .ratio_floor_bytes = limits.expansion_floor_bytes,
      .max_entries = limits.max_archive_entries,
  };
  if (auto extracted = zip::extract_zip(zip, folder->path(), caps); !extracted) {
    return unexpected(zip_app_error(std::move(extracted).error(), limits));
  }
  VELTRANE_ASSIGN(fs::path shp, find_single_shp(folder->path()));
  return read_shapefile_boundary(shp, limits, warnings);
}

// Exactly one .shp is accepted, at any depth of the folder, since nothing would tell which of
// several is meant.
Result<fs::path> find_single_shp(const fs::path& folder) {
  std::vector<fs::path> found;
  VELTRANE_TRY(collect_shp_files(folder, found));
  if (found.empty()) {
    return unexpected(AppError::invalid_input("The zip archive does not contain a .shp file."));
  }
  if (found.size() > 1) {
    return unexpected(AppError::invalid_input(
        "The zip archive contains multiple .shp files. Upload a single-layer archive."));
  }
  return std::move(found.front());
}

// Walks the folder depth first and appends to the caller's list, which may hold earlier finds. A
// path that is not a folder adds nothing and succeeds.
Status collect_shp_files(const fs::path& folder, std::vector<fs::path>& found) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return Ok{};
  fs::directory_iterator it(folder, error);
  if (error) return unexpected(io_error(error));
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return unexpected(io_error(error));
    const fs::path& entry = it->path();
    // Tested before the extension, so a folder whose name ends in .shp is searched and not taken
    // for a shapefile.
    if (fs::is_directory(entry, error)) {
      VELTRANE_TRY(collect_shp_files(entry, found));
    } else if (lowercase_extension(entry) == "shp") {
      found.push_back(entry);
    }
  }
  // A failed increment makes the iterator equal to the end, so the loop stops as if finished.
  // Without this check a partial listing would pass for the whole.
  if (error) return unexpected(io_error(error));
  return Ok{};
}

// Moves each ring's numbers out instead of copying them. This works because nest_rings has
// finished with the rings before the first move and lists each index once.
Geometry shape_rings_to_geometry(std::vector<shapefile::Ring> rings) {
  std::vector<PolygonRings> polygons;
  for (const std::vector<std::size_t>& members : nest_rings(rings)) {
    PolygonRings& polygon = polygons.emplace_back();
    polygon.reserve(members.size());
    for (std::size_t ring : members)
      polygon.push_back(Positions::from_numbers(std::move(rings[ring].xy), 2));
  }
  Geometry geometry;
  // One polygon becomes a Polygon and several a MultiPolygon. A record without rings gives a
  // MultiPolygon with no members.
  if (polygons.size() == 1) {
    geometry.shape = Polygon{std::move(polygons.front())};
  } else {
    geometry.shape = MultiPolygon{std::move(polygons)};
  }
  return geometry;
}

}  // namespace veltrane::boundary
