#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace zemo::gtk {

// Keys typed into `window` while `view` loads its page fall on no document and are lost: from the start of
// each load until it has finished they are held, then pressed on the loaded page, whose scripts keep them for
// the field that comes. Shortcuts (Ctrl, Alt, Super) pass as ever. Main thread only; lives as long as the
// window.
void holdKeysWhileLoading(GtkWindow* window, WebKitWebView* view);

}  // namespace zemo::gtk
