#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zemo {

// Everything here is in physical pixels: what the display shows, whatever the scale factor.
struct PhysicalRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

struct PhysicalPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

struct PhysicalSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// What a host service may read and change of one open window. Main thread only. The inner size is the
// page's area; the outer position is the frame's top-left corner on the desktop.
class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual std::vector<PhysicalRect> monitors() const = 0;
  // False where the windowing system keeps window placement to itself (Wayland).
  virtual bool canPosition() const = 0;
  // std::nullopt where the position cannot be known.
  virtual std::optional<PhysicalPoint> outerPosition() const = 0;
  virtual PhysicalSize innerSize() const = 0;
  // Physical pixels per logical one (at least 1).
  virtual int scaleFactor() const = 0;
  virtual bool isMaximized() const = 0;
  virtual bool isMinimized() const = 0;
  virtual bool isVisible() const = 0;
  virtual bool isDecorated() const = 0;
  virtual bool isFullscreen() const = 0;

  // Each returns false when the change could not be made.
  virtual bool setDecorated(bool decorated) = 0;
  virtual bool moveTo(PhysicalPoint position) = 0;
  virtual bool resizeTo(PhysicalSize size) = 0;
  virtual bool maximize() = 0;
  virtual bool setFullscreen(bool fullscreen) = 0;
  virtual void showAndFocus() = 0;
};

// What happened to an open window, offered to every host service in registry order.
struct WindowEvent {
  enum class Kind { Resized, Moved, CloseRequested, Destroyed };
  Kind kind = Kind::Resized;
  PhysicalSize size;       // Resized: the new inner size
  PhysicalPoint position;  // Moved: the new outer position
};

}  // namespace zemo
