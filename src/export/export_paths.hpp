#pragma once

// How the path the user chose becomes an export's files: the target with its extension rule, the
// staged twin that receives the data, and the "metadata.json" sidecar beside it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export.hpp"

namespace veltrane::exports {

// The part of the last component after its last dot, unless that dot begins the component or
// the component is "..": flows.tar.csv gives "csv", flows. gives "", flows and .csv give none.
std::optional<std::string> path_extension(const std::filesystem::path& path);

// The last component up to its last dot, then a dot and `extension`; a path without an
// extension gets the dot and `extension` appended.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// The chosen path when its extension is "csv" (or "zip") in any letter case, else the path with
// that extension: report.txt becomes report.csv, and .csv becomes .csv.csv.
std::filesystem::path ensure_csv_extension(const std::filesystem::path& chosen);
std::filesystem::path ensure_zip_extension(const std::filesystem::path& chosen);

// The longest file name, in bytes, that the file systems we write to hold.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The names an export stages its files under stand beside the target and say which target they
// belong to, so that the next export of it finds what a killed one left. When a name made by the
// extension rule would be too long, the target's stem is cut and a digest of the whole target
// name keeps it apart from other targets; a staged name always fits, with room for the dot of
// a hidden twin.
std::filesystem::path csv_twin_path(const std::filesystem::path& target);
std::filesystem::path zip_twin_path(const std::filesystem::path& target);
std::filesystem::path sidecar_path(const std::filesystem::path& target);
// The sidecar is written here in full before it takes its place beside the data file.
std::filesystem::path sidecar_twin_path(const std::filesystem::path& target);
// Where a zipped shapefile export writes its parts before they are packed.
std::filesystem::path shapefile_staging_path(const std::filesystem::path& target);

}  // namespace veltrane::exports
