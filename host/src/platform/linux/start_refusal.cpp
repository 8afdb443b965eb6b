#include <gtk/gtk.h>

#include "core/error_texts.hpp"
#include "platform/linux/glib_ownership.hpp"
#include "platform/shell.hpp"

namespace zemo {
namespace {

// Activates the instance registered under `applicationId`, which presents its window. False when no session
// bus is reachable or nobody holds the id.
bool activateRunningInstance(const std::string& applicationId) {
  if (!g_application_id_is_valid(applicationId.c_str())) {
    return false;
  }
  auto app = gtk::Ref<GApplication>::adopt(g_application_new(applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  gtk::OwnedError error;
  if (!g_application_register(app.get(), nullptr, error.out()) || !g_application_get_is_remote(app.get())) {
    return false;
  }
  g_application_activate(app.get());
  // The call is only queued: it must be on the bus before this process ends.
  GDBusConnection* bus = g_application_get_dbus_connection(app.get());
  return bus != nullptr && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void showMessageWindow(const std::string& reason) {
  if (!gtk_init_check()) {
    return;  // no display: the line on standard error is all there is
  }
  // Made first so it goes last: the window's last "destroy" still finds it.
  gtk::Owned<GMainLoop> loop(g_main_loop_new(nullptr, FALSE));
  // GTK owns a window while it is open; this reference outlives a close by the frame.
  auto dialog = gtk::Ref<GtkWidget>::retain(gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", std::string(texts::kStartRefused).c_str()));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog.get()), std::string(texts::kStartRefusedWindowTitle).c_str());
  // Closing the window by its frame, or with Escape, answers too.
  g_signal_connect_swapped(dialog.get(), "response", G_CALLBACK(g_main_loop_quit), loop.get());
  g_signal_connect_swapped(dialog.get(), "destroy", G_CALLBACK(g_main_loop_quit), loop.get());
  gtk_window_present(GTK_WINDOW(dialog.get()));
  g_main_loop_run(loop.get());
  gtk_window_destroy(GTK_WINDOW(dialog.get()));
}

}  // namespace

bool showStartRefusal(const std::string& applicationId, bool folderInUse, const std::string& reason) {
  if (folderInUse && activateRunningInstance(applicationId)) {
    return true;
  }
  showMessageWindow(reason);
  return false;
}

}  // namespace zemo
