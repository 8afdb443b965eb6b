#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/window_port.hpp"
#include "window_state/saved_window_state.hpp"

namespace zemo {

// A saved side above 16384 pixels is no real window's: its size and position are not used.
inline constexpr std::uint32_t kMaxRestoredSide = 16384;
// Nor is a size below the page's narrowest layout (logical pixels; times the scale factor in physical ones):
// restored, it would open a window too small to use, such as 1 x 1.
inline constexpr std::uint32_t kMinRestoredWidth = 400;
inline constexpr std::uint32_t kMinRestoredHeight = 300;

// What restoring a saved state does to a new window, in the order it is done.
struct RestorePlan {
  std::optional<bool> decorated;
  std::optional<PhysicalPoint> position;
  std::optional<PhysicalSize> size;
  bool maximize = false;
  std::optional<bool> fullscreen;

  bool operator==(const RestorePlan&) const = default;
};

// Each step only when its flag is on. The saved place is used only when a monitor holds a corner of the
// saved rectangle and the window's top edge lands on a monitor (so its title bar can be reached); a
// maximised window returns to its place before the maximisation. The size is clamped to the monitor the
// window lands on, or, when the system places it, to the smallest monitor. The decorations are the
// configured ones, not the saved flag: ZEMO never takes them away, and a window restored without them
// could be neither moved nor resized.
RestorePlan planRestore(const SavedWindowState& state, WindowStateFlags flags,
                        const std::vector<PhysicalRect>& monitors, bool canPosition,
                        bool configuredDecorations, int scaleFactor = 1);

// Runs the plan's steps in order; the first one the window refuses ends it (false).
bool applyRestore(const RestorePlan& plan, WindowPort& window);

}  // namespace zemo
