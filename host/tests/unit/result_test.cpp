/*
 * Shows how Result carries either a value or a failure text, and how a failure passes between
 * functions with different value types. Three small helpers produce, forward and discard values,
 * and the tests read both sides of what they return. Moving values out and empty values are
 * covered last.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace zemo {
namespace {

// Comparing with 0 rather than 1 also catches negative odd numbers, whose remainder is -1. The
// failure text names the number, so 7 gives "odd: 7".
Result<int> half(int number) {
  if (number % 2 != 0) {
    return fail("odd: " + std::to_string(number));
  }
  return number / 2;
}

// A caller of another Result type hands the failure on unchanged.
Result<std::string> describeHalf(int number) {
  auto halved = half(number);
  if (!halved) {
    return halved.failure();
  }
  return "half is " + std::to_string(*halved);
}

Result<void> requireEven(int number) {
  if (auto halved = half(number); !halved) {
    // Moves the failure out of the local result, which is not used afterwards.
    return std::move(halved).failure();
  }
  // Empty braces build a successful Result<void>.
  return {};
}

TEST(Result, SuccessHoldsTheValueAndNoText) {
  auto result = half(8);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 4);
  EXPECT_EQ(result.error(), "");
  EXPECT_EQ(result.value_or(-1), 4);
}

TEST(Result, FailureHoldsTheTextAndNoValue) {
  auto result = half(7);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error(), "odd: 7");
  EXPECT_EQ(result.value_or(-1), -1);
  // Asking a failure for its value throws instead of returning something; value_or is the way to
  // read it without a check first.
  EXPECT_THROW((void)result.value(), std::logic_error);
}

TEST(Result, FailuresTravelAcrossResultTypes) {
  EXPECT_EQ(describeHalf(10).value(), "half is 5");
  EXPECT_EQ(describeHalf(3).error(), "odd: 3");
  EXPECT_TRUE(requireEven(2).ok());
  EXPECT_EQ(requireEven(5).error(), "odd: 5");
}

TEST(Result, VoidDefaultsToSuccess) {
  Result<void> done;
  EXPECT_TRUE(done);
  Result<void> failed = fail("no");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no");
}

TEST(Result, CarriesMoveOnlyAndEmptyValues) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
  // The pointer cannot be copied, so value() has to be called on an rvalue to move it out.
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 3);

  // An empty optional is a success that found nothing, not a failure.
  Result<std::optional<std::string>> absent = std::optional<std::string>();
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

}  // namespace
}  // namespace zemo
