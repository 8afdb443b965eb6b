#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>

#include "core/window_port.hpp"

namespace zemo::gtk {

// One GTK window as a WindowPort. Sizes and places are physical pixels: logical GTK sizes times the
// surface's scale factor. The inner size is the page's area, the window less the menu bar above the page.
// Placing and reading the position needs X11 (through GDK's X11 backend); elsewhere the system places
// the window and its position is unknown.
class GtkWindowPort final : public WindowPort {
 public:
  using EventSink = std::function<void(const WindowEvent&)>;

  // Realizes `window` (its surface and scale exist from here on) and reports its resizes, moves and
  // close requests to `sink`. `menuBarHeight`: logical pixels above the page. Main thread only.
  GtkWindowPort(GtkWindow* window, int menuBarHeight, EventSink sink);
  ~GtkWindowPort() override;
  GtkWindowPort(const GtkWindowPort&) = delete;
  GtkWindowPort& operator=(const GtkWindowPort&) = delete;

  std::vector<PhysicalRect> monitors() const override;
  bool canPosition() const override;
  std::optional<PhysicalPoint> outerPosition() const override;
  PhysicalSize innerSize() const override;
  int scaleFactor() const override { return scale(); }
  bool isMaximized() const override;
  bool isMinimized() const override;
  bool isVisible() const override;
  bool isDecorated() const override;
  bool isFullscreen() const override;

  bool setDecorated(bool decorated) override;
  bool moveTo(PhysicalPoint position) override;
  bool resizeTo(PhysicalSize size) override;
  bool maximize() override;
  bool setFullscreen(bool fullscreen) override;
  void showAndFocus() override;

 private:
  int scale() const;
  GdkSurface* surface() const;
  void sizeMayHaveChanged();
  void positionMayHaveChanged();
  void mapped();

  GtkWindow* window_;  // owned by GTK; outlives the port
  int menuBarHeight_;
  EventSink sink_;
  GdkDisplay* display_;
  unsigned long xid_ = 0;  // the X11 window, 0 elsewhere
  PhysicalSize lastSize_;
  std::optional<PhysicalPoint> lastPosition_;
  // Set before the first show: where the window goes, and whether it opens maximised or full screen.
  std::optional<PhysicalPoint> placeOnMap_;
  bool openedInAState_ = false;
  std::array<unsigned long, 2> sizeHandlers_{};
  unsigned long closeHandler_ = 0;
  unsigned long xeventHandler_ = 0;
  unsigned mapIdle_ = 0;
};

}  // namespace zemo::gtk
