#pragma once

// The two forms both series retrievals take. A retrieval walks the request's stations one at a
// time and hands each station's series to a sink: as a job's step it streams them (the exports
// keep only what they need of each), and as a query it gathers them into one vector.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "core/app_error.hpp"

namespace veltrane::commands {

// Receives each station's series as soon as it is made; an error stops the retrieval.
template <class Series>
using SeriesSinkOf = std::function<Status(Series&&)>;

// `each(take)` runs the retrieval; its series are kept in the order given, or its first error is
// returned instead.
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
