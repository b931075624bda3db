#pragma once

// Gathers into one vector what a retrieval hands, one station at a time, to its sink.

#include <cstddef>
#include <utility>
#include <vector>

#include "core/app_error.hpp"

namespace veltrane::commands {

// `each(sink)` runs the retrieval; its series are kept in the order given, or its first error
// is returned instead.
template <class Series, class Each>
Result<std::vector<Series>> collect_series(std::size_t expected, Each each) {
  std::vector<Series> series;
  series.reserve(expected);
  VELTRANE_TRY(each([&series](Series&& one) -> Status {
    series.push_back(std::move(one));
    return {};
  }));
  return series;
}

}  // namespace veltrane::commands
