// Running a program with bytes on its standard input: its status and standard error come back, a program
// that stops reading early neither hangs nor kills the caller, and one that cannot start fails.
#include "platform/posix/run_with_input.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zemo {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(RunWithInput, HandsTheInputOverAndReadsStatusAndErrors) {
  const std::string first(3 * 1024 * 1024, 'a');
  const std::string second = "tail";
  const auto outcome = runWithInput({"sh", "-c", "wc -c >&2; exit 3"}, {bytesOf(first), {}, bytesOf(second)});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exitStatus, 3);
  EXPECT_EQ(std::stoul(outcome->errorOutput), first.size() + second.size());
}

TEST(RunWithInput, AProgramThatStopsReadingEndsTheInput) {
  const std::string large(16 * 1024 * 1024, 'x');
  const auto outcome =
      runWithInput({"sh", "-c", "head -c 10 >/dev/null; echo refused >&2; exit 1"}, {bytesOf(large)});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exitStatus, 1);
  EXPECT_EQ(outcome->errorOutput, "refused\n");
}

TEST(RunWithInput, AProgramThatCannotStartFails) {
  EXPECT_FALSE(runWithInput({"/nonexistent/zemo-program"}, {}));
  EXPECT_FALSE(runWithInput({}, {}));
}

}  // namespace
}  // namespace zemo
