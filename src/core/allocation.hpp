#pragma once

// Allocation failures as errors: a file too large for this computer's memory is refused with a
// text of ours, never with a library's exception text.

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace veltrane {

// Runs `body`, which returns a Result, and answers `InvalidInput` with `failure` when an
// allocation inside it fails. What the body built is freed by the unwinding.
template <class Body>
auto refuse_on_allocation_failure(Body&& body, std::string_view failure) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // a size past what a container can hold, asked for before any allocation
  }
  return unexpected(AppError::invalid_input(std::string(failure)));
}

}  // namespace veltrane
