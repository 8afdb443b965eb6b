/*
 * Works out how a new window gets its saved geometry back, then carries that out. planRestore only
 * computes from its arguments and touches no window; applyRestore makes the calls on the
 * WindowPort. The position is settled before the size, because the monitor the window lands on
 * sets the limit for the size.
 */
#include "window_state/restore_planner.hpp"

#include <algorithm>

namespace zemo {
namespace {

// The minimum grows with the scale factor, the maximum does not. At factor 2 the least size is 800
// x 600, so 700 x 600 is refused. A factor below 1 counts as 1, and the 64-bit product cannot
// overflow.
bool isUsableSize(const SavedWindowState& state, int scaleFactor) {
  const std::uint64_t scale = static_cast<std::uint64_t>(std::max(1, scaleFactor));
  return state.width >= kMinRestoredWidth * scale && state.height >= kMinRestoredHeight * scale &&
         state.width <= kMaxRestoredSide && state.height <= kMaxRestoredSide;
}

// A monitor without an area must stay out of the clamping below, where it would shrink the window
// to nothing.
bool isUsable(const PhysicalRect& monitor) { return monitor.width > 0 && monitor.height > 0; }

// Left and top edges inclusive, right and bottom exclusive. 64-bit throughout: a saved corner may lie
// anywhere in the 32-bit range.
bool contains(const PhysicalRect& monitor, std::int64_t x, std::int64_t y) {
  return x >= monitor.x && x < monitor.x + monitor.width && y >= monitor.y && y < monitor.y + monitor.height;
}

// Only the four corners count: a rectangle that covers the monitor with all its corners outside
// gives false.
bool holdsACorner(const PhysicalRect& monitor, const PhysicalRect& window) {
  const std::int64_t right = window.x + window.width;
  const std::int64_t bottom = window.y + window.height;
  return contains(monitor, window.x, window.y) || contains(monitor, right, window.y) ||
         contains(monitor, window.x, bottom) || contains(monitor, right, bottom);
}

// One shared pixel column is enough. On a monitor spanning 0 to 1920, a window at x 1919 overlaps
// and one at 1920 does not.
bool holdsTopEdge(const PhysicalRect& monitor, const PhysicalRect& window) {
  const bool rowInside = window.y >= monitor.y && window.y < monitor.y + monitor.height;
  const bool overlaps = window.x < monitor.x + monitor.width && window.x + window.width > monitor.x;
  return rowInside && overlaps;
}

}  // namespace

RestorePlan planRestore(const SavedWindowState& state, WindowStateFlags flags,
                        const std::vector<PhysicalRect>& monitors, bool canPosition,
                        bool configuredDecorations, int scaleFactor) {
  RestorePlan plan;
  const bool realSize = isUsableSize(state, scaleFactor);
  if (flags.has(WindowStateFlags::kDecorations)) {
    plan.decorated = configuredDecorations;
  }

  // Stays empty when the position is not restored, which selects the clamping against all usable
  // monitors below.
  std::optional<PhysicalRect> landing;
  if (flags.has(WindowStateFlags::kPosition) && canPosition && realSize) {
    const PhysicalRect saved{state.x, state.y, state.width, state.height};
    // Tests the saved rectangle itself, even for a maximised window; the loop below tests the
    // place it will really go to.
    const bool onSomeMonitor = std::any_of(monitors.begin(), monitors.end(), [&saved](const auto& monitor) {
      return isUsable(monitor) && holdsACorner(monitor, saved);
    });
    const PhysicalPoint target =
        state.maximized ? PhysicalPoint{state.prevX, state.prevY} : PhysicalPoint{state.x, state.y};
    const PhysicalRect placed{target.x, target.y, state.width, state.height};
    // The first match in list order wins when the top edge spans two monitors.
    for (const PhysicalRect& monitor : monitors) {
      if (onSomeMonitor && isUsable(monitor) && holdsTopEdge(monitor, placed)) {
        landing = monitor;
        plan.position = target;
        break;
      }
    }
  }

  if (flags.has(WindowStateFlags::kSize) && realSize) {
    PhysicalSize size{state.width, state.height};
    if (landing) {
      size.width = std::min(size.width, landing->width);
      size.height = std::min(size.height, landing->height);
    } else {
      // Each side is limited separately: monitors of 1920 x 1080 and 1080 x 1920 together allow
      // 1080 x 1080. With no usable monitor the saved size stands.
      for (const PhysicalRect& monitor : monitors) {
        if (isUsable(monitor)) {
          size.width = std::min(size.width, monitor.width);
          size.height = std::min(size.height, monitor.height);
        }
      }
    }
    plan.size = size;
  }

  // False means no step at all, so a plan never undoes a maximisation, whereas a saved fullscreen
  // of false is passed on to the window.
  plan.maximize = flags.has(WindowStateFlags::kMaximized) && state.maximized;
  if (flags.has(WindowStateFlags::kFullscreen)) {
    plan.fullscreen = state.fullscreen;
  }
  return plan;
}

// The optionals are tested for presence, not value, so a decorated of false still reaches the
// window. Steps done before a refusal are not undone. Position and size come before maximising, so
// that they set the normal geometry.
bool applyRestore(const RestorePlan& plan, WindowPort& window) {
  if (plan.decorated && !window.setDecorated(*plan.decorated)) {
    return false;
  }
  if (plan.position && !window.moveTo(*plan.position)) {
    return false;
  }
  if (plan.size && !window.resizeTo(*plan.size)) {
    return false;
  }
  if (plan.maximize && !window.maximize()) {
    return false;
  }
  if (plan.fullscreen && !window.setFullscreen(*plan.fullscreen)) {
    return false;
  }
  return true;
}

}  // namespace zemo
