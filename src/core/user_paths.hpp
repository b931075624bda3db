#pragma once

// The one check every path a command receives passes before it reaches the file system.

#include <string_view>

#include "core/app_error.hpp"

namespace veltrane {

// A NUL ends the path for the system, so "victim.txt\0.csv" would pass the extension rules and
// then name victim.txt: such a path is refused as `InvalidInput`.
Status check_user_path(std::string_view path);

}  // namespace veltrane
