/*
 * Decides what the opener may reach by text alone: URLs by prefix, files by membership in a set of
 * absolute paths that grant() fills and allows() searches under one mutex.
 */
#include "platform/shell/scope.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/text/ascii.hpp"

namespace veltrane::shell {

bool url_allowed(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPatterns = {"http://", "https://", "mailto:", "tel:"};
  return std::any_of(kPatterns.begin(), kPatterns.end(), [url](std::string_view prefix) {
    return text::starts_with_ascii_ignoring_case(url, prefix);
  });
}

std::string normal_path(std::string_view path) {
  return std::filesystem::path(path).lexically_normal().string();
}

void PathGrants::grant(std::string_view path) {
  if (!path.starts_with('/')) return;
  std::lock_guard lock(mutex_);
  paths_.insert(normal_path(path));
}

bool PathGrants::allows(std::string_view path) const {
  if (!path.starts_with('/')) return false;
  // Normalized as in grant(), so after a grant of "/a/b" a check of "/a/x/../b" finds it.
  std::string normal = normal_path(path);
  std::lock_guard lock(mutex_);
  return paths_.contains(normal);
}

}  // namespace veltrane::shell
