#pragma once

#include <gtk/gtk.h>

#include <string>

namespace zemo::gtk {

// The default application menu as a GTK menubar: ZEMO (About, Quit), File (Close Window), Edit (Undo,
// Redo, Cut, Copy, Paste, Select All), View (Fullscreen), Window (Minimize, Maximize, Close Window),
// Help (empty). macOS-only items (Services, Hide, Hide Others) have no Linux meaning and are left out.
// Installs the "app." actions the items name.
void installApplicationMenu(GtkApplication* app, const std::string& productName, const std::string& version);

}  // namespace zemo::gtk
