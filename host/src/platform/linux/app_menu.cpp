/*
 * Builds the menu bar and the actions behind it. A menu item or shortcut names its action as
 * "app." plus a name, and the action added to the application under that name does the work.
 * Handlers receive the application as their data and look up the active window when they run, so
 * one set of actions serves whichever window is active. Editing commands go one step further, to
 * the web view attached to that window.
 */
#include "platform/linux/app_menu.hpp"

#include <webkit/webkit.h>

#include <memory>

#include "platform/linux/glib_ownership.hpp"

namespace zemo::gtk {
namespace {

// Holds copies of the strings, so the About action does not depend on the caller's arguments after
// installation.
struct MenuIdentity {
  std::string productName;
  std::string version;
};

GtkWindow* activeWindow(gpointer app) { return gtk_application_get_active_window(GTK_APPLICATION(app)); }

// Returns null when no window is active, or when the active one has no web view stored under this
// key. Whoever creates a window must attach the view under the same name, or the editing actions
// do nothing.
WebKitWebView* activeView(gpointer app) {
  GtkWindow* window = activeWindow(app);
  if (window == nullptr) {
    return nullptr;
  }
  auto* view = static_cast<GObject*>(g_object_get_data(G_OBJECT(window), "zemo-web-view"));
  return view != nullptr && WEBKIT_IS_WEB_VIEW(view) ? WEBKIT_WEB_VIEW(view) : nullptr;
}

void editing(gpointer app, const char* command) {
  if (WebKitWebView* view = activeView(app)) {
    webkit_web_view_execute_editing_command(view, command);
  }
}

// The name is given without the "app." prefix that menus and shortcuts use. The action map takes
// its own reference, so the local one may be dropped on return. The data pointer is stored without
// ownership and must outlive the action; the callers here pass the application itself.
void addAction(GtkApplication* app, const char* name, void (*handler)(GSimpleAction*, GVariant*, gpointer),
               gpointer data) {
  auto action = Ref<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(handler), data);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
}

// The items form one unlabelled section, which GTK sets apart from its neighbours with a
// separator. The menu keeps its own reference to it.
void appendSection(GMenu* menu, std::initializer_list<std::pair<const char*, const char*>> items) {
  auto section = Ref<GMenu>::adopt(g_menu_new());
  for (const auto& [label, action] : items) {
    g_menu_append(section.get(), label, action);
  }
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
}

// Each inner list becomes one section: the two lists of the Edit menu give Undo and Redo, a
// separator, then Cut, Copy, Paste and Select All.
Ref<GMenu> submenu(
    std::initializer_list<std::initializer_list<std::pair<const char*, const char*>>> sections) {
  auto menu = Ref<GMenu>::adopt(g_menu_new());
  for (const auto& section : sections) {
    appendSection(menu.get(), section);
  }
  return menu;
}

}  // namespace

// The application must already be registered, as it is in its startup handler, because
// gtk_application_set_menubar requires it.
void installApplicationMenu(GtkApplication* app, const std::string& productName, const std::string& version) {
  // Lives as long as the application: the About action reads it.
  g_object_set_data_full(
      G_OBJECT(app), "zemo-menu-identity",
      std::make_unique<MenuIdentity>(MenuIdentity{productName, version}).release(),
      [](gpointer data) { std::unique_ptr<MenuIdentity>(static_cast<MenuIdentity*>(data)); });

  addAction(
      app, "about",
      [](GSimpleAction*, GVariant*, gpointer data) {
        auto* id = static_cast<MenuIdentity*>(g_object_get_data(G_OBJECT(data), "zemo-menu-identity"));
        // Property names and values alternate until the closing null. Without an active window the
        // dialog simply has no parent.
        gtk_show_about_dialog(activeWindow(data), "program-name", id->productName.c_str(), "version",
                              id->version.c_str(), nullptr);
      },
      app);
  // Leaves the main loop without sending the windows a close request, unlike "close-window" below.
  addAction(
      app, "quit", [](GSimpleAction*, GVariant*, gpointer data) { g_application_quit(G_APPLICATION(data)); },
      app);
  addAction(
      app, "close-window",
      [](GSimpleAction*, GVariant*, gpointer data) {
        if (GtkWindow* window = activeWindow(data)) {
          // Works like the window's own close button, so a close-request handler can still refuse.
          gtk_window_close(window);
        }
      },
      app);
  addAction(
      app, "undo",
      [](GSimpleAction*, GVariant*, gpointer data) { editing(data, WEBKIT_EDITING_COMMAND_UNDO); }, app);
  addAction(
      app, "redo",
      [](GSimpleAction*, GVariant*, gpointer data) { editing(data, WEBKIT_EDITING_COMMAND_REDO); }, app);
  addAction(
      app, "cut", [](GSimpleAction*, GVariant*, gpointer data) { editing(data, WEBKIT_EDITING_COMMAND_CUT); },
      app);
  addAction(
      app, "copy",
      [](GSimpleAction*, GVariant*, gpointer data) { editing(data, WEBKIT_EDITING_COMMAND_COPY); }, app);
  addAction(
      app, "paste",
      [](GSimpleAction*, GVariant*, gpointer data) { editing(data, WEBKIT_EDITING_COMMAND_PASTE); }, app);
  addAction(
      app, "select-all",
      [](GSimpleAction*, GVariant*, gpointer data) { editing(data, WEBKIT_EDITING_COMMAND_SELECT_ALL); },
      app);
  addAction(
      app, "fullscreen",
      [](GSimpleAction*, GVariant*, gpointer data) {
        if (GtkWindow* window = activeWindow(data)) {
          // The state is read at each activation, so the same item and F11 both enter and leave
          // fullscreen.
          gtk_window_is_fullscreen(window) ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
        }
      },
      app);
  addAction(
      app, "minimize",
      [](GSimpleAction*, GVariant*, gpointer data) {
        if (GtkWindow* window = activeWindow(data)) {
          gtk_window_minimize(window);
        }
      },
      app);
  addAction(
      app, "maximize",
      [](GSimpleAction*, GVariant*, gpointer data) {
        if (GtkWindow* window = activeWindow(data)) {
          gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
        }
      },
      app);

  // GTK expects each shortcut list to end in null. The editing actions get no shortcut here.
  const char* quitAccels[] = {"<Control>q", nullptr};
  const char* closeAccels[] = {"<Control>w", nullptr};
  const char* fullscreenAccels[] = {"F11", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quitAccels);
  gtk_application_set_accels_for_action(app, "app.close-window", closeAccels);
  gtk_application_set_accels_for_action(app, "app.fullscreen", fullscreenAccels);

  auto bar = Ref<GMenu>::adopt(g_menu_new());
  auto application = submenu({{{"About", "app.about"}}, {{"Quit", "app.quit"}}});
  auto file = submenu({{{"Close Window", "app.close-window"}}});
  auto edit = submenu(
      {{{"Undo", "app.undo"}, {"Redo", "app.redo"}},
       {{"Cut", "app.cut"}, {"Copy", "app.copy"}, {"Paste", "app.paste"}, {"Select All", "app.select-all"}}});
  auto view = submenu({{{"Fullscreen", "app.fullscreen"}}});
  auto window = submenu(
      {{{"Minimize", "app.minimize"}, {"Maximize", "app.maximize"}}, {{"Close Window", "app.close-window"}}});
  auto help = Ref<GMenu>::adopt(g_menu_new());
  g_menu_append_submenu(bar.get(), productName.c_str(), G_MENU_MODEL(application.get()));
  g_menu_append_submenu(bar.get(), "File", G_MENU_MODEL(file.get()));
  g_menu_append_submenu(bar.get(), "Edit", G_MENU_MODEL(edit.get()));
  g_menu_append_submenu(bar.get(), "View", G_MENU_MODEL(view.get()));
  // Fixed identifiers, so the window and help submenus can be found by id.
  auto windowItem = Ref<GMenuItem>::adopt(g_menu_item_new_submenu("Window", G_MENU_MODEL(window.get())));
  // Window and Help are built as explicit items because g_menu_append_submenu leaves no way to set
  // an attribute. The "s" is the GVariant format for a string. The attribute must be set before
  // the item is appended, since the menu copies the item's contents then.
  g_menu_item_set_attribute(windowItem.get(), "id", "s", "zemo-window-menu");
  g_menu_append_item(bar.get(), windowItem.get());
  auto helpItem = Ref<GMenuItem>::adopt(g_menu_item_new_submenu("Help", G_MENU_MODEL(help.get())));
  g_menu_item_set_attribute(helpItem.get(), "id", "s", "zemo-help-menu");
  g_menu_append_item(bar.get(), helpItem.get());
  // The application holds its own reference to the bar, and the bar to its submenus, so the local
  // references may end here.
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

}  // namespace zemo::gtk
