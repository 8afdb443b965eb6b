#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/asset_resolver.hpp"
#include "core/error_texts.hpp"
#include "core/log.hpp"
#include "platform/linux/app_menu.hpp"
#include "platform/linux/gtk_window_port.hpp"
#include "platform/linux/key_hold.hpp"
#include "platform/linux/main_thread_queue.hpp"
#include "platform/linux/save_dialog_gtk.hpp"
#include "platform/linux/web_page.hpp"
#include "platform/shell.hpp"

extern "C" void zemo_icons_register_resource(void);  // generated from the bundle icons

namespace zemo {
namespace {

// A failure inside a loop callback ends the process with status 101; exceptions must not cross GLib.
template <typename Body>
void guarded(const char* where, Body&& body) {
  try {
    body();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s%s: %s\n", std::string(texts::kAppRunFailed).c_str(), where, failure.what());
    std::fflush(nullptr);
    std::_Exit(101);
  }
}

class GtkDesktopShell final : public DesktopShell, public WindowControl {
 public:
  explicit GtkDesktopShell(ShellSetup setup)
      : setup_(std::move(setup)), saveDialog_([this]() -> GtkWindow* {
          return app_ ? gtk_application_get_active_window(app_.get()) : nullptr;
        }) {}

  int run() override {
    app_ = registeredApplication();
    // Arguments stay with the command-line service: GLib would refuse "-d <folder>".
    const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    onExit();
    return status;
  }

  void requestExit() override {
    queue_.post([this] {
      if (app_) {
        g_application_quit(G_APPLICATION(app_.get()));
      }
    });
  }

  void restartPage() override {
    queue_.post([this] {
      for (auto& [label, open] : windows_) {
        // Its "web-process-terminated" handler loads the start page again.
        webkit_web_view_terminate_web_process(open.page->view());
      }
    });
  }

  MainThreadPoster& mainThread() override { return queue_; }
  void attachBridge(CommandBridge* bridge) override { setup_.bridge = bridge; }
  SaveDialog& saveDialog() override { return saveDialog_; }

  std::string shellVersion() const override {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }

  void closeWindow(const std::string& label) override {
    auto found = windows_.find(label);
    if (found != windows_.end()) {
      gtk_window_close(found->second.window);
    }
  }

  void snapshot(const std::string& label, const std::string& path,
                std::function<void(std::string)> done) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) {
      done("no window " + label);
      return;
    }
    struct Pending {
      std::string path;
      std::function<void(std::string)> done;
    };
    webkit_web_view_get_snapshot(
        found->second.page->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          gtk::OwnedError error;
          auto texture = gtk::Ref<GdkTexture>::adopt(
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
          if (!texture) {
            pending->done(gtk::messageOf(error));
            return;
          }
          pending->done(
              gdk_texture_save_to_png(texture.get(), pending->path.c_str()) ? "" : "could not write PNG");
        },
        std::make_unique<Pending>(Pending{path, std::move(done)}).release());
  }

  void activateMenuAction(const std::string& name) override {
    g_action_group_activate_action(G_ACTION_GROUP(app_.get()), name.c_str(), nullptr);
  }

 private:
  struct OpenWindow {
    GtkWindow* window;  // owned by GTK (the application holds it while it is open)
    std::shared_ptr<gtk::WebPage> page;
    std::shared_ptr<gtk::GtkWindowPort> port;
  };

  // This process holds the data folder's lock, so whoever else holds the folder's id on the session bus is an
  // instance on its way out (the one that restarted into this): the id is taken over from it, and given up in
  // turn. A second start on the folder then activates this one, which brings its window forward.
  gtk::Ref<GtkApplication> registeredApplication() {
    const char* id =
        g_application_id_is_valid(setup_.applicationId.c_str()) ? setup_.applicationId.c_str() : nullptr;
    auto app = newApplication(id, static_cast<GApplicationFlags>(G_APPLICATION_ALLOW_REPLACEMENT |
                                                                 G_APPLICATION_REPLACE));
    gtk::OwnedError error;
    if (id != nullptr && g_application_register(G_APPLICATION(app.get()), nullptr, error.out()) &&
        !g_application_get_is_remote(G_APPLICATION(app.get()))) {
      // Given up to a successor, which only starts once this one has left its loop: nothing to end here.
      g_signal_connect(app.get(), "name-lost",
                       G_CALLBACK(+[](GApplication*, gpointer) -> gboolean { return TRUE; }), nullptr);
      return app;
    }
    // Another holder that keeps the id, or no id at all: this instance runs on its own. Without a session bus
    // GLib already does that by itself.
    log::info(texts::applicationNotRegistered(error ? gtk::messageOf(error) : std::string("held elsewhere")));
    return newApplication(id, G_APPLICATION_NON_UNIQUE);
  }

  // Registering emits "startup": the handlers come first.
  gtk::Ref<GtkApplication> newApplication(const char* id, GApplicationFlags flags) {
    auto app = gtk::Ref<GtkApplication>::adopt(gtk_application_new(id, flags));
    g_signal_connect(app.get(), "startup", G_CALLBACK(+[](GApplication* started, gpointer self) {
                       guarded("startup", [started, self] {
                         static_cast<GtkDesktopShell*>(self)->onStartup(GTK_APPLICATION(started));
                       });
                     }),
                     this);
    g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       guarded("activate", [self] { static_cast<GtkDesktopShell*>(self)->onReady(); });
                     }),
                     this);
    return app;
  }

  // Not yet app_ while it registers.
  void onStartup(GtkApplication* app) {
    zemo_icons_register_resource();
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     "/com/zemohq/quorix/icons");
    gtk_window_set_default_icon_name(setup_.context->identity.identifier.c_str());
    gtk::installApplicationMenu(app, setup_.context->identity.productName,
                                setup_.context->identity.versionText);
  }

  void onReady() {
    if (ready_) {
      // A second start on this data folder: the window comes forward.
      for (auto& [label, open] : windows_) {
        gtk_window_present(open.window);
      }
      return;
    }
    ready_ = true;
    handlers_.assets = setup_.context->assets.get();
    handlers_.pagePolicy = setup_.context->security.contentSecurityPolicy;
    handlers_.bridge = setup_.bridge;
    handlers_.mainThread = &queue_;
    handlers_.channelData = setup_.channelData;
    gtk::registerSchemes(webkit_web_context_get_default(), &handlers_);
    if (setup_.onShellReady) {
      setup_.onShellReady(*this);
    }
    for (const MainWindowConfig& config : setup_.context->windows) {
      if (!config.create) {
        continue;
      }
      try {
        createWindow(config);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", texts::setupFailed(failure.what()).c_str());
        std::fflush(nullptr);
        std::_Exit(101);
      }
    }
    setup_.services->forEach([](HostService& service) { service.onEvent(LifecycleEvent::Ready, ""); });
  }

  void createWindow(const MainWindowConfig& config) {
    GtkWidget* widget = gtk_application_window_new(app_.get());
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);

    auto page = gtk::createWebPage(config, setup_.bridgeScript, setup_.websiteData, *setup_.bridge, queue_,
                                   setup_.channelData);
    // Our own menubar above the view, so the configured size is the page's size, menubar excluded.
    GtkWidget* menubar = gtk_popover_menu_bar_new_from_model(gtk_application_get_menubar(app_.get()));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(GTK_WIDGET(page->view()), TRUE);
    gtk_box_append(GTK_BOX(box), menubar);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(page->view()));
    gtk_window_set_child(window, box);
    g_object_set_data(G_OBJECT(window), "zemo-web-view", page->view());
    int menubarHeight = 0;
    gtk_widget_measure(menubar, GTK_ORIENTATION_VERTICAL, config.width, nullptr, &menubarHeight, nullptr,
                       nullptr);
    gtk_window_set_default_size(window, config.width, config.height + menubarHeight);
    auto port = std::make_shared<gtk::GtkWindowPort>(
        window, menubarHeight, [this, label = config.label](const WindowEvent& event) {
          guarded("window event", [&] { offerWindowEvent(label, event); });
        });
    windows_[config.label] = OpenWindow{window, page, port};

    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* destroyed, gpointer self) {
                       guarded("destroy", [destroyed, self] {
                         static_cast<GtkDesktopShell*>(self)->windowDestroyed(destroyed);
                       });
                     }),
                     this);

    // Before anything shows the window: keys typed into it before its page is there are kept for the page.
    gtk::holdKeysWhileLoading(window, page->view());
    // Services may restore the window's geometry before it is first shown.
    for (const auto& service : setup_.services->list()) {
      service->onWindowCreated(config.label, *port);
    }
    webkit_web_view_load_uri(page->view(), page->startUri().c_str());
    gtk_window_present(window);
  }

  // Without the registry lock: a service's answer to one event may cause the next at once.
  void offerWindowEvent(const std::string& label, const WindowEvent& event) {
    for (const auto& service : setup_.services->list()) {
      service->onWindowEvent(label, event);
    }
  }

  void windowDestroyed(GtkWidget* window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (GTK_WIDGET(it->second.window) == window) {
        offerWindowEvent(it->first, WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
        it->second.page->detach();
        windows_.erase(it);
        return;
      }
    }
  }

  void onExit() {
    // The loop no longer runs open panels: their workers are answered as cancelled, so they can be joined.
    saveDialog_.close();
    setup_.services->forEach([](HostService& service) { service.onEvent(LifecycleEvent::Exit, ""); });
    // Quit leaves windows open: let them go.
    std::vector<GtkWindow*> remaining;
    for (auto& [label, open] : windows_) {
      remaining.push_back(open.window);
    }
    for (GtkWindow* window : remaining) {
      gtk_window_destroy(window);
    }
    windows_.clear();
    queue_.drain();
  }

  ShellSetup setup_;
  gtk::MainThreadQueue queue_;
  gtk::Ref<GtkApplication> app_;
  gtk::SchemeHandlers handlers_;
  std::map<std::string, OpenWindow> windows_;
  bool ready_ = false;
  GtkSaveDialog saveDialog_;
};

}  // namespace

std::unique_ptr<DesktopShell> createDesktopShell(ShellSetup setup) {
  return std::make_unique<GtkDesktopShell>(std::move(setup));
}

}  // namespace zemo
