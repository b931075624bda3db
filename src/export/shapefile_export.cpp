/*
 * Writes station records as a point shapefile and publishes it as one zip archive with a sidecar.
 * The two public writers choose the records, columns and sidecar entries, and a shared template
 * does the rest. It makes the four parts in a staging folder, packs them in memory, writes the
 * archive to a staged twin and publishes that. Guards declared along the way remove the staging
 * folder however the export ends, and undo newly made target folders unless publishing succeeded.
 */
#include "export/shapefile_export.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <type_traits>
#include <vector>

#include "export/export_paths.hpp"
#include "export/sidecar.hpp"
#include "export/staged_files.hpp"
#include "export/station_columns.hpp"
#include "export/station_metadata_export.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/shapefile/shapefile_writer.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/unicode.hpp"
#include "platform/zip/zip_writer.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;
using shapefile::Cell;
using shapefile::FieldDef;

// This list sets the order in the archive and also decides which files count as ours when a
// staging folder is checked or emptied. A part left out of it would be neither packed nor removed.
constexpr std::array<std::string_view, 4> kPartExtensions = {"shp", "shx", "dbf", "prj"};
constexpr std::string_view kShapefileFormat = "shapefile-zip";
// Named in the sidecar; it has to describe the same system as the text written to the .prj part.
constexpr std::string_view kCrs = "EPSG:4326";

// A point is x then y, so longitude comes first.
std::pair<double, double> point_of(const StationRecord& s) {
  return {s.longitude, s.latitude};
}
std::pair<double, double> point_of(const ClimateStationRecord& s) {
  // Both coordinates are read without a test, so records lacking either must be filtered out
  // first, as write_climate_station_shapefile() does.
  return {*s.longitude, *s.latitude};
}

Result<std::string> sha256_hex(std::string_view bytes) {
  digest::Sha256 hash;
  hash.update(bytes);
  auto digest = hash.finish();
  if (!digest) return unexpected(IoError{digest.error().code, std::move(digest).error().message});
  // The 32 bytes of the digest become 64 lowercase hex digits.
  return text::hex_lower(std::span<const std::uint8_t>(*digest));
}

AppError shapefile_error(std::string text) {
  return AppError::shapefile(std::move(text));
}

std::string part_name(std::string_view base, std::string_view extension) {
  return std::string(base) + "." + std::string(extension);
}

// A folder left by an earlier run is removed only when it holds our own parts and nothing else.
// The new folder is held open: its parts are made in it whatever its path comes to name.
Result<OpenFolder> prepare_staging(const fs::path& staging, std::string_view base) {
  std::error_code ec;
  // Looks at the path itself, not at what a link points to, so a link standing here is not taken
  // for a folder and is refused.
  const fs::file_status status = fs::symlink_status(staging, ec);
  if (fs::exists(status)) {
    const auto refuse = [&staging] {
      return unexpected(IoError{0, "the staging folder " + text::path_text(staging) +
                                       " holds files that are not this export's"});
    };
    if (!fs::is_directory(status)) return refuse();
    // Every entry is checked before anything is removed, so a refusal leaves the folder as it was
    // found.
    for (const auto& entry : fs::directory_iterator(staging, ec)) {
      const std::string name = entry.path().filename().string();
      const bool ours = std::any_of(
          kPartExtensions.begin(), kPartExtensions.end(),
          [&](std::string_view extension) { return name == part_name(base, extension); });
      // The link test is needed beside the first one, because is_regular_file() follows links and
      // would accept a link to a regular file.
      if (!ours || !entry.is_regular_file(ec) || entry.is_symlink(ec)) return refuse();
    }
    // A folder that cannot be opened gives an empty loop with the error set. Without this test it
    // would go on to removal unchecked.
    if (ec) return unexpected(io_error("cannot read the folder", staging, ec));
    fs::remove_all(staging, ec);
    if (ec) return unexpected(io_error("cannot remove the folder", staging, ec));
  }
  fs::create_directories(staging, ec);
  if (ec) return unexpected(io_error("cannot create the folder", staging, ec));
  return OpenFolder::open(staging);
}

// Our parts go through the open folder; the folder's path is removed only while it is a folder,
// never through a link that replaced it.
void remove_staging(const OpenFolder& staging, std::string_view base) {
  // Only the four known names are deleted, and rmdir takes only an empty folder, so any other file
  // that turned up keeps the folder in place.
  for (std::string_view extension : kPartExtensions)
    remove_quietly_at(staging, part_name(base, extension));
  ::rmdir(staging.path().c_str());
}

// The staging folder of a running export, removed however the export ends.
struct Staging {
  Staging(OpenFolder opened, std::string_view part_base)
      : folder(std::move(opened)), base(part_base) {}
  // A copy would remove the folder a second time, possibly while the other is still using it.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { remove_staging(folder, base); }

  OpenFolder folder;
  // Only a view: the text it was made from has to outlive this guard.
  std::string_view base;
};

// The calendar day is taken in UTC, not local time, by rounding down to midnight.
shapefile::DbfDate dbf_date(text::Instant instant) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(instant)};
  return {static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
          static_cast<unsigned>(day.day())};
}

// Writes the points into the staging folder.
template <class Record>
Result<std::uint64_t> write_parts(const OpenFolder& staging, std::string_view base,
                                  std::span<const Record> records,
                                  std::span<const Column<Record>> columns, text::Instant now,
                                  const JobContext& job) {
  // The fields and each record's cells come from the same columns, which keeps the cells in step
  // with the fields.
  VELTRANE_ASSIGN(std::vector<FieldDef> fields, dbf_layout(columns));
  auto writer =
      shapefile::PointWriter::create(staging.fd(), base, std::move(fields), dbf_date(now));
  if (!writer) return unexpected(shapefile_error(std::move(writer).error()));
  std::uint64_t points = 0;
  for (const Record& record : records) {
    // A cancel leaves half-written parts behind; the caller's Staging guard removes them.
    if (job.cancel_requested()) {
      return unexpected(AppError::cancelled());
    }
    const auto [x, y] = point_of(record);
    const std::vector<Cell> cells = dbf_cells(record, columns);
    if (auto written = writer->write_point(x, y, cells); !written) {
      return unexpected(shapefile_error(std::move(written).error()));
    }
    ++points;
  }
  // Closed explicitly and tested, because the parts are read back for the archive right after this
  // function.
  if (auto closed = writer->close(); !closed) {
    return unexpected(shapefile_error(std::move(closed).error()));
  }
  VELTRANE_TRY(write_new_file_at(staging, part_name(base, "prj"), kWgs84Prj));
  return points;
}

// The columns are kept out of template deduction, so Record follows from `records` alone and a
// column array can convert to the span.
template <class Record>
Result<ExportResult> write_shapefile_export(
    const fs::path& chosen, std::span<const Record> records,
    std::type_identity_t<std::span<const Column<Record>>> columns, std::string_view base,
    std::string_view kind, json::Value::Array entries, std::uint64_t skipped_no_coordinates,
    const ExportTargets& targets, const JobContext& job) {
  const ExportPaths paths = zip_export_paths(chosen);
  // Held until the function returns, so the reservation covers the publishing too.
  VELTRANE_ASSIGN(const auto reservation, reserve_export(targets, paths, job.job_id()));
  // The staging folder stands beside the target, so the target's folders are made first; they
  // go again unless the export completes.
  VELTRANE_ASSIGN(MissingFolders folders, MissingFolders::above(paths.target));
  VELTRANE_TRY(folders.make());
  VELTRANE_ASSIGN(OpenFolder opened, prepare_staging(*paths.staging, base));
  // Declared after `folders` and so destroyed before it: the staging folder is gone by the time
  // the folders above it are taken back.
  const Staging staging{std::move(opened), base};
  // Read once, so that the table's date, the archive's entry times and the sidecar's time all tell
  // the same moment.
  const text::Instant now = job.now();
  VELTRANE_ASSIGN(const std::uint64_t points,
                  write_parts(staging.folder, base, records, columns, now, job));

  const std::string generated_at = generated_at_text(now);
  VELTRANE_ASSIGN(
      const std::string archive,
      zip_shapefile_parts(staging.folder, base,
                          std::chrono::system_clock::to_time_t(
                              std::chrono::time_point_cast<std::chrono::seconds>(now))));
  VELTRANE_ASSIGN(StagedFile twin, StagedFile::create(paths.twin));
  VELTRANE_TRY(twin.write(archive));
  // Hashed from the same bytes in memory that were written to the twin, without reading the file
  // again.
  VELTRANE_ASSIGN(std::string sha256, sha256_hex(archive));
  json::Value sidecar = station_metadata_sidecar(
      kind, kShapefileFormat, generated_at, std::move(entries), points, sha256, std::string(kCrs));
  // Added only when something was left out; the hydrometric stations pass 0 and get no such note.
  if (skipped_no_coordinates > 0) {
    sidecar = with_stations_skipped(sidecar, skipped_no_coordinates);
  }
  // The last cancel test here, placed before the publishing step puts anything at the target.
  VELTRANE_TRY(job.check_cancelled());
  VELTRANE_TRY(publish_staged(twin, paths.publication(), sidecar, targets));
  // Reached only after publishing succeeded; any earlier return lets the newly made folders go
  // again.
  folders.keep();
  return metadata_export_result(paths.target, paths.sidecar, points, std::move(sha256));
}

}  // namespace

Result<std::string> dbf_field_name(std::string_view text) {
  // The limit counts bytes, not characters: "débit_moyen" has 11 characters but 12 bytes in UTF-8
  // and is refused. A long name is an error rather than cut, since cutting could make two names
  // equal.
  if (text.size() > 11) {
    return unexpected(shapefile_error("FieldName byte representation cannot exceed 11 bytes"));
  }
  return std::string(text);
}

Result<std::string> zip_shapefile_parts(const OpenFolder& staging, std::string_view base,
                                        std::time_t modified) {
  std::vector<std::string> parts;
  std::vector<zip::EntryBytes> entries;
  // Room for all parts is taken up front, so adding one does not move the earlier strings while
  // the entries made from them are in use.
  parts.reserve(kPartExtensions.size());
  for (std::string_view extension : kPartExtensions) {
    std::string name = part_name(base, extension);
    VELTRANE_ASSIGN(std::string bytes, read_file_at(staging, name));
    parts.push_back(std::move(bytes));
    // The name is given away only now, after the read above has used it.
    entries.push_back({std::move(name), parts.back()});
  }
  auto bytes = zip::zip_archive_bytes(entries, modified);
  if (!bytes) {
    zip::ZipError error = std::move(bytes).error();
    return unexpected(ArchiveError{std::move(error.message)});
  }
  return std::move(bytes).value();
}

Result<ExportResult> write_station_shapefile(const fs::path& chosen,
                                             std::span<const StationRecord> records,
                                             const ExportTargets& targets, const JobContext& job) {
  json::Value::Array entries;
  for (const StationRecord& station : records)
    entries.emplace_back(station.station_number);
  return write_shapefile_export(chosen, records, kStationColumns, kStationsBaseName,
                                kHydrometricMetadataKind, std::move(entries), 0, targets, job);
}

Result<ExportResult> write_climate_station_shapefile(const fs::path& chosen,
                                                     std::span<const ClimateStationRecord> records,
                                                     const ExportTargets& targets,
                                                     const JobContext& job) {
  // Holds copies of the records that have both coordinates; one with only a longitude or only a
  // latitude is left out.
  std::vector<ClimateStationRecord> located;
  for (const ClimateStationRecord& station : records) {
    if (station.longitude && station.latitude) located.push_back(station);
  }
  // Answered before anything is reserved or created on disk. An empty selection ends here as well.
  if (located.empty()) {
    return unexpected(AppError::invalid_input(
        "None of the selected climate stations have coordinates for shapefile export"));
  }
  // The points come from `located`, the sidecar entries from all records. Of 10 stations with 7
  // located, 7 become points and 3 are counted as skipped.
  return write_shapefile_export(chosen, std::span<const ClimateStationRecord>(located),
                                kClimateStationColumns, kClimateStationsBaseName,
                                kClimateMetadataKind, climate_station_sidecar_entries(records),
                                records.size() - located.size(), targets, job);
}

}  // namespace veltrane::exports
