#pragma once

#include <string>

#include "core/app_error.hpp"

namespace veltrane::commands {

// The body of `load_watershed_boundary`: the boundary file at `path` as the reply's JSON text.
Result<std::string> load_watershed_boundary(const std::string& path);

}  // namespace veltrane::commands
