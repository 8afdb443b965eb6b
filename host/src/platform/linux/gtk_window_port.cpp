/*
 * Reads, changes and reports the geometry and state of one GTK window, in physical pixels and with
 * the menubar's height left out of its size. GTK covers size and state on any display, while
 * position needs direct Xlib calls and is unavailable unless the display is X11. The constructor
 * realizes the window, connects signal handlers and records the starting size and position. Later
 * signals are compared with those records, and real differences go to the sink as events. A move
 * asked for before the window is mapped is also remembered and checked again on an idle after
 * mapping.
 */
#include "platform/linux/gtk_window_port.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/linux/glib_ownership.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>
#endif

namespace zemo::gtk {
namespace {

// Rounds to the nearest logical pixel and never goes below 1. At scale 2, 801 becomes (801 + 1) /
// 2 = 401, and 0 becomes 1. The scale must be positive, which scale() ensures.
std::int64_t toLogical(std::int64_t physical, int scale) {
  return std::max<std::int64_t>(1, (physical + scale / 2) / scale);
}

#ifdef GDK_WINDOWING_X11
// One GTK build can hold several display backends, so compiled-in X11 support does not mean this
// display uses it.
bool isX11(GdkDisplay* display) { return display != nullptr && GDK_IS_X11_DISPLAY(display); }

struct XFreeDeleter {
  void operator()(Window* windows) const { XFree(windows); }
};

// The window's top-level ancestor: the window manager's frame, or the window itself without one.
std::optional<Window> frameOf(Display* x, Window window) {
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Climbs one parent per round until just below the root. A failed query yields no frame, which
    // outerPosition() passes on as no position.
    if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) {
      return std::nullopt;
    }
    // Xlib allocates the child list on each round although only the parent is wanted, so it is
    // freed here.
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    if (parent == root || parent == 0) {
      return window;
    }
    window = parent;
  }
}
#endif

}  // namespace

GtkWindowPort::GtkWindowPort(GtkWindow* window, int menuBarHeight, EventSink sink)
    : window_(window),
      menuBarHeight_(menuBarHeight),
      sink_(std::move(sink)),
      display_(gtk_widget_get_display(GTK_WIDGET(window))) {
  // Realizing creates the surface before the window is shown. The scale and the X11 window id read
  // below depend on it.
  gtk_widget_realize(GTK_WIDGET(window_));
  auto onSize =
      +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkWindowPort*>(self)->sizeMayHaveChanged(); };
  sizeHandlers_[0] = g_signal_connect(window_, "notify::default-width", G_CALLBACK(onSize), this);
  sizeHandlers_[1] = g_signal_connect(window_, "notify::default-height", G_CALLBACK(onSize), this);
  closeHandler_ = g_signal_connect(
      window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
        // The sink is told but cannot veto: returning FALSE lets GTK go on to close the window.
        static_cast<GtkWindowPort*>(self)->sink_(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
        return FALSE;
      }),
      this);
  lastSize_ = innerSize();
#ifdef GDK_WINDOWING_X11
  if (isX11(display_) && surface() != nullptr) {
    xid_ = gdk_x11_surface_get_xid(surface());
    // GTK 4 has no move signal: the window's (or, from the window manager, its frame's) configure
    // notifications tell of a move.
    xeventHandler_ = g_signal_connect(
        display_, "xevent", G_CALLBACK(+[](GdkX11Display*, gpointer event, gpointer self) -> gboolean {
          auto* port = static_cast<GtkWindowPort*>(self);
          const auto* x = static_cast<const XEvent*>(event);
          if (x->type == ConfigureNotify && x->xconfigure.window == port->xid_) {
            port->positionMayHaveChanged();
          }
          // Acted on once GDK has seen the window shown: this handler runs before GDK takes the event.
          if (x->type == MapNotify && x->xmap.window == port->xid_ && port->placeOnMap_ &&
              port->mapIdle_ == 0) {
            // At most one idle is pending at a time, and its id is kept so the destructor can
            // cancel it.
            port->mapIdle_ = g_idle_add(
                +[](gpointer self) -> gboolean {
                  auto* owner = static_cast<GtkWindowPort*>(self);
                  // Cleared first, because the source ends when this callback returns and its id
                  // must not be removed again later.
                  owner->mapIdle_ = 0;
                  owner->mapped();
                  return G_SOURCE_REMOVE;
                },
                port);
          }
          return FALSE;  // GDK handles it as ever
        }),
        this);
    lastPosition_ = outerPosition();
  }
#endif
}

// The handlers and the idle carry a bare pointer to this object, so they must go with it. The
// window must still be a live object here.
GtkWindowPort::~GtkWindowPort() {
  for (unsigned long handler : sizeHandlers_) {
    g_signal_handler_disconnect(window_, handler);
  }
  g_signal_handler_disconnect(window_, closeHandler_);
  if (xeventHandler_ != 0) {
    g_signal_handler_disconnect(display_, xeventHandler_);
  }
  if (mapIdle_ != 0) {
    g_source_remove(mapIdle_);
  }
}

GdkSurface* GtkWindowPort::surface() const { return gtk_native_get_surface(GTK_NATIVE(window_)); }

int GtkWindowPort::scale() const {
  GdkSurface* current = surface();
  return current != nullptr ? std::max(1, gdk_surface_get_scale_factor(current)) : 1;
}

std::vector<PhysicalRect> GtkWindowPort::monitors() const {
  std::vector<PhysicalRect> rects;
  GListModel* list = gdk_display_get_monitors(display_);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto monitor = Ref<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(list, i)));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor.get(), &area);
    // GDK gives monitor geometry in logical pixels. At factor 2, a 1920 by 1080 area at x = 1920
    // becomes 3840 by 2160 at x = 3840. The 64-bit factor widens the products too.
    const std::int64_t factor = std::max(1, gdk_monitor_get_scale_factor(monitor.get()));
    rects.push_back({area.x * factor, area.y * factor, area.width * factor, area.height * factor});
  }
  return rects;
}

// The id is assigned in the constructor when there is an X11 surface, so it doubles as the test
// for position support here, in moveTo() and in outerPosition().
bool GtkWindowPort::canPosition() const { return xid_ != 0; }

std::optional<PhysicalPoint> GtkWindowPort::outerPosition() const {
#ifdef GDK_WINDOWING_X11
  if (xid_ == 0) {
    return std::nullopt;
  }
  Display* x = gdk_x11_display_get_xdisplay(display_);
  // The window or its frame can vanish between these calls. Untrapped, the resulting X error would
  // by default end the process; trapped, it makes the result empty.
  gdk_x11_display_error_trap_push(display_);
  std::optional<PhysicalPoint> position;
  if (auto frame = frameOf(x, xid_)) {
    Window root = 0;
    int left = 0;
    int top = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    // The geometry is relative to the parent, and the frame's parent is the root, so left and top
    // are screen coordinates.
    if (XGetGeometry(x, *frame, &root, &left, &top, &width, &height, &border, &depth) != 0) {
      position = PhysicalPoint{left, top};
    }
  }
  if (gdk_x11_display_error_trap_pop(display_) != 0) {
    return std::nullopt;
  }
  return position;
#else
  return std::nullopt;
#endif
}

PhysicalSize GtkWindowPort::innerSize() const {
  // GTK keeps the default size at the window's current normal size, the way to save it across runs.
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window_, &width, &height);
  const int factor = scale();
  // The default height includes the menubar. With 800 by 630, a menubar of 30 and scale 2, the
  // result is 1600 by 1200. An unset default of -1 counts as 0.
  return {std::int64_t{std::max(0, width)} * factor,
          std::int64_t{std::max(0, height - menuBarHeight_)} * factor};
}

bool GtkWindowPort::isMaximized() const { return gtk_window_is_maximized(window_) != FALSE; }

bool GtkWindowPort::isMinimized() const {
  GdkSurface* current = surface();
  return current != nullptr && GDK_IS_TOPLEVEL(current) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(current)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

bool GtkWindowPort::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

bool GtkWindowPort::isDecorated() const { return gtk_window_get_decorated(window_) != FALSE; }

bool GtkWindowPort::isFullscreen() const { return gtk_window_is_fullscreen(window_) != FALSE; }

bool GtkWindowPort::setDecorated(bool decorated) {
  gtk_window_set_decorated(window_, decorated ? TRUE : FALSE);
  return true;
}

bool GtkWindowPort::moveTo(PhysicalPoint position) {
#ifdef GDK_WINDOWING_X11
  if (xid_ == 0) {
    return false;
  }
  // X11 coordinates are physical pixels already. A window that is not mapped yet appears there.
  Display* x = gdk_x11_display_get_xdisplay(display_);
  gdk_x11_display_error_trap_push(display_);
  XMoveWindow(x, xid_, static_cast<int>(position.x), static_cast<int>(position.y));
  // A window manager places a new window itself unless its hints say the place was chosen.
  XSizeHints hints{};
  long supplied = 0;
  // The existing hints are read first so that writing them back keeps the other fields, such as
  // size limits.
  XGetWMNormalHints(x, xid_, &hints, &supplied);
  hints.flags |= USPosition | PPosition;
  hints.x = static_cast<int>(position.x);
  hints.y = static_cast<int>(position.y);
  XSetWMNormalHints(x, xid_, &hints);
  if (gdk_x11_display_error_trap_pop(display_) != 0) {
    return false;
  }
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // Kept for mapped(), which checks the place once the window is on screen.
    placeOnMap_ = position;
  }
  return true;
#else
  (void)position;
  return false;
#endif
}

// GTK rewrites the size hints on an idle after showing the window, without the chosen-place flags; a
// window manager that reads them only then places the window by its own rule. Once mapped, a window
// that opened in its normal state is moved where it was meant to be. (A maximised or full-screen one is
// left alone: moving it would end that state.)
void GtkWindowPort::mapped() {
  if (!placeOnMap_) {
    return;
  }
  // Taken out even when no move follows, so a later mapping does not drag the window back to an
  // old target.
  const PhysicalPoint target = *std::exchange(placeOnMap_, std::nullopt);
  if (openedInAState_) {
    return;
  }
  if (auto now = outerPosition(); now && (now->x != target.x || now->y != target.y)) {
    gdk_x11_display_error_trap_push(display_);
    XMoveWindow(gdk_x11_display_get_xdisplay(display_), xid_, static_cast<int>(target.x),
                static_cast<int>(target.y));
    gdk_x11_display_error_trap_pop_ignored(display_);
  }
}

// The inverse of innerSize(): at scale 2 with a menubar of 30, 1600 by 1200 becomes a default size
// of 800 by 630.
bool GtkWindowPort::resizeTo(PhysicalSize size) {
  const int factor = scale();
  gtk_window_set_default_size(window_, static_cast<int>(toLogical(size.width, factor)),
                              static_cast<int>(toLogical(size.height, factor)) + menuBarHeight_);
  return true;
}

bool GtkWindowPort::maximize() {
  // Asking before the window is mapped marks it as opening in a special state, and the mark stays
  // set. mapped() then skips its move.
  openedInAState_ = openedInAState_ || !gtk_widget_get_mapped(GTK_WIDGET(window_));
  gtk_window_maximize(window_);
  return true;
}

bool GtkWindowPort::setFullscreen(bool fullscreen) {
  if (fullscreen) {
    openedInAState_ = openedInAState_ || !gtk_widget_get_mapped(GTK_WIDGET(window_));
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return true;
}

void GtkWindowPort::showAndFocus() { gtk_window_present(window_); }

// Width and height notify separately, so the comparison drops calls that leave the page size as it
// was.
void GtkWindowPort::sizeMayHaveChanged() {
  const PhysicalSize size = innerSize();
  if (size.width == lastSize_.width && size.height == lastSize_.height) {
    return;
  }
  // Stored before the sink runs, so a listener that resizes the window again is compared with the
  // new size.
  lastSize_ = size;
  sink_(WindowEvent{WindowEvent::Kind::Resized, size, {}});
}

void GtkWindowPort::positionMayHaveChanged() {
  const std::optional<PhysicalPoint> position = outerPosition();
  // Configure notifications also come for plain resizes, so an unchanged position is dropped. With
  // no earlier position on record, the first one found is reported.
  if (!position || (lastPosition_ && lastPosition_->x == position->x && lastPosition_->y == position->y)) {
    return;
  }
  lastPosition_ = position;
  sink_(WindowEvent{WindowEvent::Kind::Moved, {}, *position});
}

}  // namespace zemo::gtk
