/*
 * Checks that a failed command result reports failure and keeps its text.
 */
#include "core/command_result.hpp"

#include <gtest/gtest.h>

TEST(CommandResult, FailCarriesItsText) {
  const auto result = zemo::CommandResult::fail("unknown path");
  EXPECT_TRUE(result.failed());
  EXPECT_EQ(result.error, "unknown path");
}
