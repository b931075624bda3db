#pragma once

// The sizes a boundary load accepts, so that one file can neither freeze the window nor exhaust
// memory or the temporary folder. Every reader takes its limits from here; tests pass smaller
// ones instead of writing large files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace veltrane::boundary {

struct BoundaryLimits {
  std::uint64_t max_geojson_bytes = 0;
  std::uint64_t max_shapefile_bytes = 0;  // each of the .shp, .shx and .dbf
  std::uint64_t max_prj_bytes = 0;
  // A zipped shapefile: every entry together, their ratio to the archive's size (not applied
  // to an extraction below the floor), and the files and folders it may create.
  std::uint64_t max_extracted_bytes = 0;
  std::uint64_t max_expansion_ratio = 0;
  std::uint64_t expansion_floor_bytes = 0;
  std::uint64_t max_archive_entries = 0;
  // A GeoPackage: the geometry blobs of every table together, and one deadline for the whole
  // read, every statement of it included, so that neither many rows nor an endless view holds
  // the load.
  std::uint64_t max_geopackage_geometry_bytes = 0;
  std::chrono::milliseconds geopackage_read_time{0};
  // A GeoPackage with a -wal beside it is read from a copy of both, at most this large.
  std::uint64_t max_geopackage_copy_bytes = 0;
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The load runs on the window's thread, so these bound how long it holds the window: about 2 s
// at each limit on a current desktop. A large real watershed outline has 1.5 million vertices:
// about 37.5 MB as GeoJSON, 24 MB as a .shp or as WKB, and each limit lets in well more than
// that. Shapefiles and GeoPackages cost more per byte than GeoJSON, as they are usually
// projected and each point goes through PROJ. The .dbf and .shx of a boundary stay small (a few
// records), and its coordinates barely compress, so a genuine archive unpacks to about its own
// size; only a padded .dbf goes further, and 16 MiB of that harms nothing. The sizes bound a
// real GeoPackage's read; its deadline stops what no size can (an endless view), and is twice
// what the largest one takes, so that a busy machine still reads it. A GeoPackage that another
// program holds open is copied with its -wal, ten times the largest real one at most.
inline constexpr BoundaryLimits kBoundaryLimits = {
    .max_geojson_bytes = 64 * kMiB,
    .max_shapefile_bytes = 32 * kMiB,
    .max_prj_bytes = 1 * kMiB,
    .max_extracted_bytes = 64 * kMiB,
    .max_expansion_ratio = 100,
    .expansion_floor_bytes = 16 * kMiB,
    .max_archive_entries = 10000,
    .max_geopackage_geometry_bytes = 28 * kMiB,
    .geopackage_read_time = std::chrono::seconds(4),
    .max_geopackage_copy_bytes = 256 * kMiB,
};

// What a refusal for size tells the user to do.
inline constexpr std::string_view kSimplifyAdvice =
    "Simplify the boundary (fewer vertices) or export only the watershed, and try again.";

// Refuses a file larger than `limit` by its size on disk, before any of it is read. A path that
// names no regular file passes: its reader reports it in its own words.
Status check_file_size(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace veltrane::boundary
