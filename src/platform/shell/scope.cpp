#include "platform/shell/scope.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace veltrane::shell {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

}  // namespace

bool url_allowed(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPatterns = {"http://", "https://", "mailto:", "tel:"};
  return std::any_of(kPatterns.begin(), kPatterns.end(), [url](std::string_view prefix) {
    return starts_with_ignoring_case(url, prefix);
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
  std::string normal = normal_path(path);
  std::lock_guard lock(mutex_);
  return paths_.contains(normal);
}

}  // namespace veltrane::shell
