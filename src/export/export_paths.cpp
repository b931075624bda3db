#include "export/export_paths.hpp"

#include <cctype>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::exports {
namespace {

// The offset of the last component's extension dot in the native text, if any.
std::optional<std::size_t> extension_dot(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view component = std::string_view(native).substr(start);
  if (component == "..") return std::nullopt;
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return start + dot;
}

std::filesystem::path ensure_extension(const std::filesystem::path& chosen,
                                       std::string_view extension) {
  const std::optional<std::string> current = path_extension(chosen);
  if (current && text::equals_ascii_ignoring_case(*current, extension)) return chosen;
  return with_extension(chosen, extension);
}

}  // namespace

std::optional<std::string> path_extension(const std::filesystem::path& path) {
  const std::optional<std::size_t> dot = extension_dot(path.native());
  if (!dot) return std::nullopt;
  return path.native().substr(*dot + 1);
}

std::filesystem::path with_extension(const std::filesystem::path& path,
                                     std::string_view extension) {
  const std::string& native = path.native();
  std::string replaced = native.substr(0, extension_dot(native).value_or(native.size()));
  replaced += '.';
  replaced += extension;
  return replaced;
}

std::filesystem::path ensure_csv_extension(const std::filesystem::path& chosen) {
  return ensure_extension(chosen, "csv");
}

std::filesystem::path ensure_zip_extension(const std::filesystem::path& chosen) {
  return ensure_extension(chosen, "zip");
}

std::filesystem::path csv_twin_path(const std::filesystem::path& target) {
  return with_extension(target, "csv.partial");
}

std::filesystem::path zip_twin_path(const std::filesystem::path& target) {
  return with_extension(target, "zip.partial");
}

std::filesystem::path sidecar_path(const std::filesystem::path& target) {
  return with_extension(target, "metadata.json");
}

std::filesystem::path sidecar_twin_path(const std::filesystem::path& target) {
  return with_extension(target, "metadata.json.partial");
}

std::filesystem::path shapefile_staging_path(const std::filesystem::path& target) {
  return with_extension(target, "shp.staging");
}

std::vector<std::filesystem::path> csv_export_paths(const std::filesystem::path& chosen) {
  const std::filesystem::path target = ensure_csv_extension(chosen);
  return {target, csv_twin_path(target), sidecar_path(target), sidecar_twin_path(target)};
}

std::vector<std::filesystem::path> zip_export_paths(const std::filesystem::path& chosen) {
  const std::filesystem::path target = ensure_zip_extension(chosen);
  return {target, zip_twin_path(target), sidecar_path(target), sidecar_twin_path(target),
          shapefile_staging_path(target)};
}

}  // namespace veltrane::exports
