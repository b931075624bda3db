/*
 * Expected holds either a value or an error, so that a function can return both outcomes as one
 * type. Failures are made with unexpected(), whose wrapper tells an error from a value even when
 * the two have the same type. The macros pass a failure up the call chain by returning its error,
 * which is converted to the error type of the enclosing function.
 */
#pragma once

// A small stand-in for std::expected, which g++ 12 offers only under C++23.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane {

template <class E>
struct Unexpected {
  E error;
};

// The decayed type makes the wrapper own its error: an lvalue is copied in, a temporary is moved.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class Expected;

template <class X>
inline constexpr bool is_expected_v = false;
template <class T, class E>
inline constexpr bool is_expected_v<Expected<T, E>> = true;

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  // Alternatives are picked by index, 0 for the value and 1 for the error, because T and E may be
  // the same type.
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Lets a return statement give anything T can be built from. Other Expecteds are kept out
  // because their operator bool would fit an Expected<bool, E>, which would then store "it
  // succeeded" in place of the value.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !is_expected_v<std::decay_t<U>> &&
           !std::is_same_v<std::decay_t<U>, T>) Expected(U&& value)
      : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class G>
  Expected(Unexpected<G> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}
  // A result of a lower layer whose error converts to ours.
  template <class G>
  requires(!std::is_same_v<G, E> && std::is_constructible_v<E, G&&>) Expected(Expected<T, G> other)
      : state_(other ? std::variant<T, E>(std::in_place_index<0>, std::move(other).value())
                     : std::variant<T, E>(std::in_place_index<1>, E(std::move(other).error()))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Reading the value of a failure, or the error of a success, makes std::get throw
  // std::bad_variant_access.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Ok {};

// With no value to hold, an empty error_ stands for success, which is why "return {};" reports
// one.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(Ok) {}
  template <class G>
  Expected(Unexpected<G> failure) : error_(E(std::move(failure.error))) {}
  template <class G>
  requires(!std::is_same_v<G, E> && std::is_constructible_v<E, G&&>)
      Expected(Expected<void, G> other) {
    if (!other) error_.emplace(std::move(other).error());
  }

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  // Call only on a failure: unlike std::get above, dereferencing an empty optional is undefined
  // and not checked.
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace veltrane

// Propagates a failed Expected to the caller, like `?`.
#define VELTRANE_TRY(expr)                                                    \
  do {                                                                        \
    if (auto veltrane_try_result_ = (expr); !veltrane_try_result_) {          \
      return ::veltrane::unexpected(std::move(veltrane_try_result_).error()); \
    }                                                                         \
  } while (false)

#define VELTRANE_CONCAT_INNER(a, b) a##b
#define VELTRANE_CONCAT(a, b) VELTRANE_CONCAT_INNER(a, b)

// Binds the value of an Expected, or returns its error.
#define VELTRANE_ASSIGN(lhs, expr) \
  VELTRANE_ASSIGN_IMPL(VELTRANE_CONCAT(veltrane_assign_, __LINE__), lhs, expr)
// Expands to several statements so that a variable declared in lhs stays visible after it. It
// therefore needs a braced block and cannot be the sole body of an if.
#define VELTRANE_ASSIGN_IMPL(tmp, lhs, expr)                       \
  auto tmp = (expr);                                               \
  if (!tmp) return ::veltrane::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
