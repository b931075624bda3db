#pragma once

// The bound on the values one series reply to the page may carry, counted as the reply is
// written, so that a retrieval past it stops at once rather than once everything is fetched.

#include <cstdint>

#include "core/app_error.hpp"

namespace veltrane {

// The refusal of a reply past `most` values, which names what to do instead.
AppError too_many_reply_values(std::uint64_t most);

class ReplyValueBound {
 public:
  explicit ReplyValueBound(std::uint64_t most) : most_(most) {}

  // Whether `values` more would still fit; the refusal when they would not.
  Status check(std::uint64_t values) const;
  // Counts `values` more, refused as check() refuses.
  Status take(std::uint64_t values);

 private:
  std::uint64_t most_;
  std::uint64_t taken_ = 0;
};

}  // namespace veltrane
