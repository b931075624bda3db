#pragma once

// The sizes a boundary load accepts, so that one file can neither freeze the window nor exhaust
// memory or the temporary folder. Every reader takes its limits from here; tests pass smaller
// ones instead of writing large files.

#include <cstdint>
#include <filesystem>
#include <string>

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
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A national-scale boundary shapefile is a few hundred MB, nearly all of it in the .shp: its
// few records carry the points, so the .dbf and .shx stay small. Its reply is about twice the
// .shp as text, which is as much as the page can still draw. Shapefile coordinates barely
// compress, so a genuine archive unpacks to a few times its size; only a padded .dbf goes
// further, and 16 MiB of that harms nothing.
inline constexpr BoundaryLimits kBoundaryLimits = {
    .max_geojson_bytes = 512 * kMiB,
    .max_shapefile_bytes = 512 * kMiB,
    .max_prj_bytes = 1 * kMiB,
    .max_extracted_bytes = 1024 * kMiB,
    .max_expansion_ratio = 100,
    .expansion_floor_bytes = 16 * kMiB,
    .max_archive_entries = 10000,
};

// A byte count for people: "512 MiB", "1.5 GiB", "900 bytes".
std::string size_text(std::uint64_t bytes);

// Refuses a file larger than `limit` by its size on disk, before any of it is read. A path that
// names no regular file passes: its reader reports it in its own words.
Status check_file_size(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace veltrane::boundary
