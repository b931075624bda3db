#pragma once

// The clock every body reads its "now" from; tests inject their own.

#include <functional>

#include "platform/text/instants.hpp"

namespace veltrane {

using Clock = std::function<text::Instant()>;

// The system clock, at nanosecond resolution.
text::Instant system_now();

}  // namespace veltrane
