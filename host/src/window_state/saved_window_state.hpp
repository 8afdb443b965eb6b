#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zemo {

// Which properties of a window are kept between runs, one bit each.
class WindowStateFlags {
 public:
  static constexpr std::uint32_t kSize = 1;
  static constexpr std::uint32_t kPosition = 2;
  static constexpr std::uint32_t kMaximized = 4;
  static constexpr std::uint32_t kVisible = 8;
  static constexpr std::uint32_t kDecorations = 16;
  static constexpr std::uint32_t kFullscreen = 32;
  static constexpr std::uint32_t kAllBits = 0x3F;

  constexpr explicit WindowStateFlags(std::uint32_t bits) : bits_(bits & kAllBits) {}
  static constexpr WindowStateFlags all() { return WindowStateFlags(kAllBits); }

  constexpr bool has(std::uint32_t flag) const { return (bits_ & flag) != 0; }
  constexpr std::uint32_t bits() const { return bits_; }

 private:
  std::uint32_t bits_;
};

// One window's geometry as the file keeps it: inner size and outer position in physical pixels.
// prevX/prevY hold the position before the latest move, where a maximised window returns to.
struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prevX = 0;
  std::int32_t prevY = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  // All numbers 0, shown, decorated: what a window that was never measured holds. Never applied.
  static constexpr SavedWindowState neutral() { return SavedWindowState{}; }
  bool isNeutral() const { return *this == neutral(); }
  bool operator==(const SavedWindowState&) const = default;
};

// Window label -> its state.
using WindowStateMap = std::map<std::string, SavedWindowState, std::less<>>;

}  // namespace zemo
