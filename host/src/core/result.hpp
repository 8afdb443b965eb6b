#pragma once

// The host's one error type. A failure carries the text the page (or the log) reads, nothing else:
// commands, core and platform code return Result<T>, and the command bridge turns a command's Result into
// the page's answer in one place.
//
// A small stand-in for std::expected: GCC 12 ships <expected> only for C++23, and clang-tidy 14 cannot
// parse it, so the host stays on C++20 with this type. Same shape: value or failure, never both.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zemo {

// A failure: one text, already worded for whoever reads it (the page's error texts live in
// core/error_texts.hpp).
struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Failure>,
                "a Result cannot carry a Failure as its value");

 public:
  using value_type = T;

  // Anything T can be made from is a success (`return path;`, `return nullptr;` for a JSON result).
  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                        !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
                                                        !std::is_same_v<std::remove_cvref_t<U>, Result>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}    // NOLINT(*-explicit-*)
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT(*-explicit-*)

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Reading the value of a failure is a programming error, reported with the failure's text.
  T& value() & { return std::get<0>(checked()); }
  const T& value() const& { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  // The failure's text; empty for a success.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }
  // Hands a failure on to a caller of another Result type: `if (!read) return read.failure();`.
  Failure failure() const& { return Failure{error()}; }
  Failure failure() && { return ok() ? Failure{} : std::get<1>(std::move(state_)); }

 private:
  using State = std::variant<T, Failure>;
  State& checked() {
    if (!ok()) {
      throw std::logic_error("value of a failed Result: " + error());
    }
    return state_;
  }
  const State& checked() const {
    if (!ok()) {
      throw std::logic_error("value of a failed Result: " + error());
    }
    return state_;
  }

  State state_;
};

// Success or failure with nothing to hand back: `return {};` succeeds, `return fail("...");` fails.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}  // NOLINT(*-explicit-*)

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const std::string& error() const noexcept { return failure_.message; }
  Failure failure() const& { return failure_; }
  Failure failure() && { return std::move(failure_); }

 private:
  Failure failure_;
  bool failed_ = false;
};

}  // namespace zemo
