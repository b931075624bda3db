// Allocation failures inside a body become our own error text, never the library's.

#include "core/allocation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr const char* kFailure = "Not enough memory to load the boundary.";

// Flattens a result to text, a value as its digits and an error as its message, so one table can
// compare both. Exceptions the wrapper lets through also leave this helper, which the last test
// relies on.
std::string outcome(const std::function<Result<int>()>& body) {
  auto result = refuse_on_allocation_failure(body, kFailure);
  return result ? std::to_string(*result) : result.error().message();
}

TEST(RefuseOnAllocationFailure, TurnsFailedAllocationsIntoOurText) {
  // The first two rows show that ordinary results pass unchanged. The others throw, and each must
  // end as the same invalid input text.
  const struct {
    const char* label;
    std::function<Result<int>()> body;
    std::string expected;
  } cases[] = {
      {"a value passes", [] { return Result<int>(7); }, "7"},
      {"an error passes", [] { return Result<int>(unexpected(AppError::invalid_input("no"))); },
       "invalid input: no"},
      {"bad_alloc", []() -> Result<int> { throw std::bad_alloc(); },
       std::string("invalid input: ") + kFailure},
      {"bad_array_new_length", []() -> Result<int> { throw std::bad_array_new_length(); },
       std::string("invalid input: ") + kFailure},
      {"a container past its largest size",
       []() -> Result<int> {
         std::vector<double> too_many;
         // Asking for one element more than max_size makes reserve throw std::length_error, which
         // does not derive from std::bad_alloc and so needs handling of its own.
         too_many.reserve(too_many.max_size() + 1);
         return 0;
       },
       std::string("invalid input: ") + kFailure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.body), c.expected) << c.label;
}

// A std::runtime_error says nothing about memory, so it must come out with its type intact.
TEST(RefuseOnAllocationFailure, LeavesOtherExceptionsToTheCommandBoundary) {
  EXPECT_THROW(outcome([]() -> Result<int> { throw std::runtime_error("boom"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace veltrane
