#include "platform/linux/key_hold.hpp"

#include <memory>
#include <string>

#include "core/held_keys.hpp"
#include "platform/linux/glib_ownership.hpp"

namespace zemo::gtk {
namespace {

struct KeyHold {
  WebKitWebView* view = nullptr;  // weak: cleared by GObject when the view goes
  bool holding = true;            // the window may take keys before the first load has even started
  unsigned load = 0;              // which load the hold waits for: a later one takes over
  HeldKeys keys;

  explicit KeyHold(WebKitWebView* loading) : view(loading) {
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  ~KeyHold() {
    if (view != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
  }
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;

  // Ends the hold of load `of`, pressing the held keys on the page; nothing when a later load holds them.
  void release(unsigned of) {
    if (of != load || !holding) {
      return;
    }
    holding = false;
    if (keys.empty()) {
      return;
    }
    const std::string script = keys.takeReplayScript();
    if (view != nullptr) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
};

using Shared = std::shared_ptr<KeyHold>;

struct Waiting {
  Shared hold;
  unsigned load;
};

// A page that never says it has loaded does not keep the keyboard from the user for good.
constexpr guint kHoldAtMostSeconds = 10;

// WebKit reports a load finished before the page's deferred scripts have run: the page's own load event says
// when they have, and the keys they keep can go to them.
constexpr const char* kWhenScriptsHaveRun =
    "return document.readyState === 'complete' ? true"
    " : new Promise((resolve) => addEventListener('load', () => resolve(true), { once: true }));";

KeyHold& holdOf(gpointer data) { return **static_cast<Shared*>(data); }

void forget(gpointer data, GClosure*) { std::unique_ptr<Shared>(static_cast<Shared*>(data)); }

gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
  KeyHold& hold = holdOf(data);
  constexpr auto kShortcutModifiers = GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  if (!hold.holding || (state & kShortcutModifiers) != 0) {
    return FALSE;
  }
  if (keyval == GDK_KEY_BackSpace) {
    hold.keys.add("Backspace");
  } else if (const gunichar character = gdk_keyval_to_unicode(keyval);
             character != 0 && g_unichar_isprint(character)) {
    char text[8] = {};
    g_unichar_to_utf8(character, text);
    hold.keys.add(text);
  }
  // Any other key is swallowed too: Tab would move the focus out of the page that is coming.
  return TRUE;
}

void onScriptsHaveRun(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
  OwnedError error;
  const auto answer = Ref<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  // Failed or not, the keys go on: to the page if it is there, to nobody otherwise.
  waiting->hold->release(waiting->load);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  const Shared& hold = *static_cast<Shared*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    hold->holding = true;
    hold->load += 1;
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kHoldAtMostSeconds,
        +[](gpointer pending) -> gboolean {
          auto* waiting = static_cast<Waiting*>(pending);
          waiting->hold->release(waiting->load);
          return G_SOURCE_REMOVE;
        },
        std::make_unique<Waiting>(Waiting{hold, hold->load}).release(),
        [](gpointer pending) { std::unique_ptr<Waiting>(static_cast<Waiting*>(pending)); });
  } else if (event == WEBKIT_LOAD_FINISHED && hold->holding) {
    webkit_web_view_call_async_javascript_function(
        view, kWhenScriptsHaveRun, -1, nullptr, nullptr, nullptr, nullptr, onScriptsHaveRun,
        std::make_unique<Waiting>(Waiting{hold, hold->load}).release());
  }
}

}  // namespace

void holdKeysWhileLoading(GtkWindow* window, WebKitWebView* view) {
  const auto hold = std::make_shared<KeyHold>(view);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect_data(keys, "key-pressed", G_CALLBACK(onKeyPressed),
                        std::make_unique<Shared>(hold).release(), forget, GConnectFlags{});
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(onLoadChanged),
                        std::make_unique<Shared>(hold).release(), forget, GConnectFlags{});
}

}  // namespace zemo::gtk
