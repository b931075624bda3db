#pragma once

// The opener's scope: which addresses it may hand to the system, and which files it may open or
// reveal. Only files the user chose in this run's save dialog, or that the application granted
// (an export's results), are reachable, so a page cannot open arbitrary files.

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace veltrane::shell {

// True for the patterns "http://*", "https://*", "mailto:*" and "tel:*"; the scheme is matched
// without regard to case, as URL schemes are.
bool url_allowed(std::string_view url);

// Absolute paths the opener may open or reveal; safe from any thread.
class PathGrants {
 public:
  // A path that is not absolute is ignored.
  void grant(std::string_view path);
  bool allows(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

// The lexical normal form under which paths are granted and checked ("/a/./b" is "/a/b").
std::string normal_path(std::string_view path);

}  // namespace veltrane::shell
