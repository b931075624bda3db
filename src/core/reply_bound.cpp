/*
 * Keeps a running count of values against a fixed limit and refuses whatever would pass it.
 */
#include "core/reply_bound.hpp"

#include <string>

namespace veltrane {

AppError too_many_reply_values(std::uint64_t most) {
  return AppError::plain("These series hold more than " + std::to_string(most) +
                         " values, more than one reply to the page may carry: narrow the dates "
                         "or the stations, or export them");
}

Status ReplyValueBound::check(std::uint64_t values) const {
  // The subtraction cannot wrap, because taken_ never exceeds most_, whereas taken_ + values
  // could; with a limit of 10 and 7 taken, 3 fits and 4 is refused.
  if (values > most_ - taken_) return unexpected(too_many_reply_values(most_));
  return {};
}

Status ReplyValueBound::take(std::uint64_t values) {
  VELTRANE_TRY(check(values));
  taken_ += values;
  return {};
}

}  // namespace veltrane
