#pragma once

// The page's file of back-end records, web/src/lib/types.ts, as the record descriptions give it.

#include <string>

#include "core/app_error.hpp"

namespace veltrane::tools {

Result<std::string> page_types_text();

}  // namespace veltrane::tools
