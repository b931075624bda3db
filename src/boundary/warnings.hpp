#pragma once

// What a boundary load tells the user beside the boundary: a part of the file left out, or read
// otherwise than it says. The reply lists them under "warnings" only when there are any.

#include <string>
#include <vector>

namespace veltrane::boundary {

using Warnings = std::vector<std::string>;

}  // namespace veltrane::boundary
