/*
 * Checks how a saved window state becomes an ordered list of window changes. planRestore decides
 * from the state, the flags, the monitors and the configured decorations; applyRestore then
 * carries the plan out on a FakeWindow, which records each call as text. The table compares those
 * texts including their order, so a step moved, added or dropped fails a case. Two further tests
 * look at the scale factor and at a step the window refuses.
 */
#include "window_state/restore_planner.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "fake_window_port.hpp"

namespace zemo {
namespace {

using testing::FakeWindow;

// A 2560 x 1600 monitor with a 1920 x 1080 one to its right.
const std::vector<PhysicalRect> kTwoMonitors{{0, 0, 2560, 1600}, {2560, 0, 1920, 1080}};

// The earlier place equals the current one, as for a window that was never maximized. The default
// size fits on both monitors, so cases using it see no clamping.
SavedWindowState at(std::int32_t x, std::int32_t y, std::uint32_t width = 1200, std::uint32_t height = 900) {
  SavedWindowState state;
  state.width = width;
  state.height = height;
  state.x = x;
  state.y = y;
  state.prevX = x;
  state.prevY = y;
  return state;
}

// The current place is 0,0, which lies on the first monitor, while the earlier place is the
// caller's. A plan that used the wrong one would therefore show "move 0,0" instead of the expected
// calls.
SavedWindowState maximizedFrom(std::int32_t prevX, std::int32_t prevY) {
  SavedWindowState state = at(0, 0);
  state.prevX = prevX;
  state.prevY = prevY;
  state.maximized = true;
  return state;
}

// One row of the table. The members after `calls` have defaults, so a row spells them out only as
// far as the last one it changes. An explicit {} for `monitors` replaces the default with an empty
// list.
struct PlanCase {
  std::string name;
  SavedWindowState state;
  std::vector<std::string> calls;
  std::vector<PhysicalRect> monitors = kTwoMonitors;
  bool canPosition = true;
  WindowStateFlags flags = WindowStateFlags::all();
  bool configuredDecorations = true;
};

class RestorePlans : public ::testing::TestWithParam<PlanCase> {};

// Runs one row through planning and applying. The fake refuses nothing here, so applyRestore must
// report success even when the plan leaves out the move or the resize.
TEST_P(RestorePlans, MakeTheseChangesInOrder) {
  const PlanCase& c = GetParam();
  FakeWindow window;
  EXPECT_TRUE(applyRestore(planRestore(c.state, c.flags, c.monitors, c.canPosition, c.configuredDecorations),
                           window));
  EXPECT_EQ(window.calls, c.calls);
}

// The largest 32-bit coordinate, for a window whose right edge lies beyond what 32 bits can hold.
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Sizes are clamped per side. On a monitor its own size is the limit: 3000x2000 at 0,0 becomes
// 2560x1600. Off every monitor the smallest width and height among them are: 2400x1400 becomes
// 1920x1080, and 16384x900 becomes 1920x900. With no monitor known the size stays as saved. A side
// outside the usable range, 400x300 up to 16384, drops both resize and move. The row names become
// the test names.
INSTANTIATE_TEST_SUITE_P(
    Table, RestorePlans,
    ::testing::Values(
        PlanCase{"OnTheFirstMonitor",
                 at(160, 90),
                 {"decorations on", "move 160,90", "resize 1200x900", "fullscreen off"}},
        PlanCase{"OnTheSecondMonitor",
                 at(2600, 100),
                 {"decorations on", "move 2600,100", "resize 1200x900", "fullscreen off"}},
        // Left and top edges belong to a monitor, right and bottom edges do not.
        PlanCase{"TopLeftOnTheSecondMonitorsLeftEdge",
                 at(2560, 0),
                 {"decorations on", "move 2560,0", "resize 1200x900", "fullscreen off"}},
        PlanCase{"RightOfEveryMonitor", at(4480, 0), {"decorations on", "resize 1200x900", "fullscreen off"}},
        // A monitor no longer attached: size and flags, not the place; clamped to fit any monitor.
        PlanCase{"OnADetachedMonitor",
                 at(5000, 200, 2400, 1400),
                 {"decorations on", "resize 1920x1080", "fullscreen off"}},
        // Only the bottom corners are on a monitor: the title bar would be above it.
        PlanCase{"TopEdgeAboveEveryMonitor",
                 at(100, -600),
                 {"decorations on", "resize 1200x900", "fullscreen off"}},
        PlanCase{"MaximizedReturnsToItsPlaceBeforeMaximizing",
                 maximizedFrom(300, 200),
                 {"decorations on", "move 300,200", "resize 1200x900", "maximize", "fullscreen off"}},
        PlanCase{"MaximizedWithItsEarlierPlaceOffScreen",
                 maximizedFrom(-5000, 200),
                 {"decorations on", "resize 1200x900", "maximize", "fullscreen off"}},
        // In 32 bits x + width would wrap round onto the first monitor.
        PlanCase{"CornersBeyond32Bits",
                 at(kMaxInt - 100, 0, 16384, 900),
                 {"decorations on", "resize 1920x900", "fullscreen off"}},
        PlanCase{"LargerThanItsMonitor",
                 at(0, 0, 3000, 2000),
                 {"decorations on", "move 0,0", "resize 2560x1600", "fullscreen off"}},
        PlanCase{"ZeroWidth", at(160, 90, 0, 900), {"decorations on", "fullscreen off"}},
        // Below the page's narrowest layout: the window opens at its configured size, where the system puts it.
        PlanCase{"OnePixelSquare", at(160, 90, 1, 1), {"decorations on", "fullscreen off"}},
        PlanCase{"NarrowerThanThePage", at(160, 90, 399, 900), {"decorations on", "fullscreen off"}},
        PlanCase{"LowerThanThePage", at(160, 90, 1200, 299), {"decorations on", "fullscreen off"}},
        PlanCase{"TheSmallestUsableSize",
                 at(160, 90, 400, 300),
                 {"decorations on", "move 160,90", "resize 400x300", "fullscreen off"}},
        PlanCase{"AboveTheLargestSide", at(160, 90, 1200, 16385), {"decorations on", "fullscreen off"}},
        PlanCase{"TheLargestSide",
                 at(160, 90, 16384, 16384),
                 {"decorations on", "move 160,90", "resize 2560x1600", "fullscreen off"}},
        PlanCase{"NoPlacingOnThisSystem",
                 at(160, 90),
                 {"decorations on", "resize 1200x900", "fullscreen off"},
                 kTwoMonitors,
                 false},
        PlanCase{"NoMonitorKnown", at(160, 90), {"decorations on", "resize 1200x900", "fullscreen off"}, {}},
        PlanCase{"SizeFlagOnly",
                 maximizedFrom(300, 200),
                 {"resize 1200x900"},
                 kTwoMonitors,
                 true,
                 WindowStateFlags(WindowStateFlags::kSize)},
        // A saved "decorated": false is not taken: the window would have no frame to move it by.
        PlanCase{"SavedUndecoratedFullscreen",
                 [] {
                   // The lambda is called on the spot, because this row changes two fields that
                   // the helpers above do not set.
                   SavedWindowState state = at(160, 90);
                   state.decorated = false;
                   state.fullscreen = true;
                   return state;
                 }(),
                 {"decorations on", "move 160,90", "resize 1200x900", "fullscreen on"}},
        PlanCase{"ConfiguredWithoutDecorations",
                 at(160, 90),
                 {"decorations off", "move 160,90", "resize 1200x900", "fullscreen off"},
                 kTwoMonitors,
                 true,
                 WindowStateFlags::all(),
                 false}),
    [](const auto& info) { return info.param.name; });

// The smallest usable size is the page's, in logical pixels: twice as many physical ones at scale 2.
TEST(RestorePlan, TheSmallestUsableSizeGrowsWithTheScaleFactor) {
  // At scale 2 the least size of 400x300 becomes 800x600. Each refusal misses it by one pixel on
  // one side only, so both sides are checked separately.
  EXPECT_FALSE(planRestore(at(160, 90, 799, 600), WindowStateFlags::all(), kTwoMonitors, true, true, 2).size);
  EXPECT_FALSE(planRestore(at(160, 90, 800, 599), WindowStateFlags::all(), kTwoMonitors, true, true, 2).size);
  const RestorePlan plan = planRestore(at(160, 90, 800, 600), WindowStateFlags::all(), kTwoMonitors, true, true, 2);
  // ASSERT rather than EXPECT: the next lines read through the optional, which must not be empty.
  ASSERT_TRUE(plan.size);
  EXPECT_EQ(plan.size->width, 800);
  EXPECT_EQ(plan.size->height, 600);
}

TEST(RestorePlan, StopsAtTheFirstRefusedStep) {
  FakeWindow window;
  // The fake fails the resize, which comes after the decorations and the move in this plan.
  window.refuse = "resize";
  const RestorePlan plan =
      planRestore(maximizedFrom(300, 200), WindowStateFlags::all(), kTwoMonitors, true, true);
  EXPECT_FALSE(applyRestore(plan, window));
  // The refused call is recorded too, but "maximize" and "fullscreen off" never follow it. The
  // steps already made are not undone.
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"decorations on", "move 300,200", "resize 1200x900 (refused)"}));
}

}  // namespace
}  // namespace zemo
