/*
 * Derives every path an export uses from the one the user chose, by editing the path text alone
 * without asking the file system. The chosen path is first settled into the target by its
 * extension rule, and the twin, sidecar and staging paths are then built from that target, so the
 * same target gives the same names each time. extension_dot decides for all of them where an
 * extension begins, and staged_path shortens the staged names that would be too long.
 */
#include "export/export_paths.hpp"

#include <cctype>
#include <span>

#include "platform/digest/sha256.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::exports {
namespace {

// The offset of the last component's extension dot in the native text, if any.
std::optional<std::size_t> extension_dot(const std::string& native) {
  // Only the last component counts, so the dot in /data.v2/flows is no extension.
  const std::size_t slash = native.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view component = std::string_view(native).substr(start);
  // Its last dot is at 1, so the test for a leading dot below would let it pass.
  if (component == "..") return std::nullopt;
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return start + dot;
}

std::filesystem::path ensure_extension(const std::filesystem::path& chosen,
                                       std::string_view extension) {
  const std::optional<std::string> current = path_extension(chosen);
  // Keeps the user's letter case: FLOWS.CSV stays as it is. The name "flows." has an empty
  // extension and becomes flows.csv.
  if (current && text::equals_ascii_ignoring_case(*current, extension)) return chosen;
  return with_extension(chosen, extension);
}

// Room for the dot that makes a staged name hidden.
constexpr std::size_t kMaxStagedNameBytes = kMaxFileNameBytes - 1;
// Sixteen digits of the digest tell targets of one folder apart.
constexpr std::size_t kDigestDigits = 16;

std::string name_digest(const std::string& name) {
  digest::Sha256 hash;
  hash.update(name);
  const auto digest = hash.finish();
  if (!digest) return std::string(kDigestDigits, '0');
  return text::hex_lower(std::span<const std::uint8_t>(*digest)).substr(0, kDigestDigits);
}

// The first `bytes` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[bytes] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut
  // would split a character, so it moves back. A two-byte character with room for one byte is
  // dropped whole.
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
    --bytes;
  return text.substr(0, bytes);
}

std::filesystem::path staged_path(const std::filesystem::path& target, std::string_view extension) {
  std::filesystem::path staged = with_extension(target, extension);
  const std::string name = staged.filename().native();
  if (name.size() <= kMaxStagedNameBytes) return staged;
  const std::string target_name = target.filename().native();
  const std::string tail = "~" + name_digest(target_name) + "." + std::string(extension);
  const std::size_t stem_bytes = extension_dot(target_name).value_or(target_name.size());
  // For csv.partial the tail is 1 + 16 + 1 + 11 = 29 bytes, which leaves 254 - 29 = 225 for the
  // stem.
  const std::size_t room = kMaxStagedNameBytes - tail.size();
  const std::string_view stem = std::string_view(target_name).substr(0, stem_bytes);
  return target.parent_path() / (std::string(utf8_prefix(stem, room)) + tail);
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
  return staged_path(target, "csv.partial");
}

std::filesystem::path zip_twin_path(const std::filesystem::path& target) {
  return staged_path(target, "zip.partial");
}

std::filesystem::path sidecar_path(const std::filesystem::path& target) {
  // Replaces the target's extension, so flows.csv and flows.zip share flows.metadata.json.
  return with_extension(target, "metadata.json");
}

std::filesystem::path sidecar_twin_path(const std::filesystem::path& target) {
  return staged_path(target, "metadata.json.partial");
}

std::filesystem::path shapefile_staging_path(const std::filesystem::path& target) {
  return staged_path(target, "shp.staging");
}

std::vector<std::filesystem::path> ExportPaths::all() const {
  std::vector<std::filesystem::path> paths = {target, twin, sidecar, sidecar_twin};
  if (staging) paths.push_back(*staging);
  return paths;
}

ExportPaths csv_export_paths(const std::filesystem::path& chosen) {
  // The other names come from the target, so choosing flows or flows.csv leads to the same files.
  const std::filesystem::path target = ensure_csv_extension(chosen);
  return {target, csv_twin_path(target), sidecar_path(target), sidecar_twin_path(target), {},
          chosen};
}

ExportPaths zip_export_paths(const std::filesystem::path& chosen) {
  const std::filesystem::path target = ensure_zip_extension(chosen);
  // Filled by position in the member order of ExportPaths; the paths share one type, so a swapped
  // pair would still compile.
  return {target,
          zip_twin_path(target),
          sidecar_path(target),
          sidecar_twin_path(target),
          shapefile_staging_path(target),
          chosen};
}

}  // namespace veltrane::exports
