/*
 * Builds a WebKit view around a WebPage and carries traffic between the page and the command
 * bridge. createWebPage wires up session, injected script, policy and signals but loads nothing
 * itself. A message from the page goes through parseFallbackMessage to CommandBridge::dispatch
 * together with caller(), and the outcome returns as a script through a ViewScriptSink, which
 * posts it to the main thread. The view's object data owns the WebPage while the WebPage holds a
 * reference on the view, so the two keep each other alive until detach() drops that reference.
 */
#include "platform/linux/web_page.hpp"

#include <gtk/gtk.h>

#include <cstring>

#include "core/asset_resolver.hpp"
#include "core/error_texts.hpp"
#include "core/log.hpp"

namespace zemo::gtk {
namespace {

constexpr const char* kPageKey = "zemo-web-page";
// Used both to register the handler and as the detail of the "script-message-received" signal; the
// two must match or no message arrives.
constexpr const char* kMessageHandler = "zemoIpc";

// Heap box that lets a shared_ptr live behind the plain pointer GObject data can hold; the destroy
// notify deletes it.
struct PageHolder {
  std::shared_ptr<WebPage> page;
};

// Scripts for one view, evaluated on the main thread in the order handed over.
class ViewScriptSink final : public PageScriptSink {
 public:
  // Holds the page weakly, so a queued script does not prolong its life; `mainThread` is kept by
  // reference and must outlive the sink.
  ViewScriptSink(std::weak_ptr<WebPage> page, MainThreadPoster& mainThread)
      : page_(std::move(page)), mainThread_(mainThread) {}
  void evaluate(std::string script) override {
    mainThread_.post([page = page_, script = std::move(script)] {
      // Checked when the task runs, not when it was posted: the page may have gone or been
      // detached in between, and the script is then dropped.
      auto alive = page.lock();
      if (!alive || alive->view() == nullptr) {
        return;
      }
      webkit_web_view_evaluate_javascript(alive->view(), script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  std::weak_ptr<WebPage> page_;
  MainThreadPoster& mainThread_;
};

std::string_view terminationReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return texts::kWebProcessCrashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return texts::kWebProcessOutOfMemory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return texts::kWebProcessEndedByHost;
  }
  // Reached only for a value outside the cases above, which is reported as a crash.
  return texts::kWebProcessCrashed;
}

bool isWebLink(const char* uri) {
  return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") ||
         g_str_has_prefix(uri, "mailto:");
}

void openOutside(WebKitWebView* view, const char* uri) {
  if (!isWebLink(uri)) {
    log::info(std::string("refused to open a link of an unknown kind: ") + uri);
    return;
  }
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  gtk_show_uri(GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, uri, GDK_CURRENT_TIME);
}

// The page stays on the asset scheme: links elsewhere open in the user's browser instead.
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // FALSE leaves other decisions, such as those about responses, to WebKit's default handling.
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isLocalContentUri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && std::strcmp(uri, "about:blank") == 0) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // What gets here is a navigation away from local content or any request for a new window. This
  // view follows neither; a navigation without a user gesture is dropped and opens nothing
  // outside.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    openOutside(view, uri);
  }
  return TRUE;
}

}  // namespace

bool isLocalContentUri(const char* uri) {
  if (uri == nullptr) {
    return false;
  }
  std::string_view text(uri);
  if (text.rfind(kAssetOrigin, 0) != 0) {
    return false;
  }
  std::string_view rest = text.substr(kAssetOrigin.size());
  // A matching prefix is not enough, the origin must also end there: after kAssetOrigin,
  // "/index.html" starts with '/' and passes, while ".example/" starts with '.' and is another
  // host.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Describes the page as it is at the moment of the call. After detach() there is no URI, so the
// caller counts as not local and its origin is empty; otherwise origin carries the view's whole
// URI.
CallerIdentity WebPage::caller() const {
  CallerIdentity caller;
  caller.windowLabel = label_;
  caller.webviewLabel = label_;
  const char* uri = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  caller.localContent = isLocalContentUri(uri);
  caller.origin = uri != nullptr ? uri : "";
  return caller;
}

std::shared_ptr<PageScriptSink> WebPage::scriptSink() {
  return std::make_shared<ViewScriptSink>(weak_from_this(), mainThread_);
}

// The returned function captures the sink and the queue rather than the page, so it can be kept
// beyond the page's life; its scripts then go nowhere.
std::function<std::unique_ptr<HostChannel>(std::uint32_t)> WebPage::channelOpener() {
  return [sink = scriptSink(), queue = channelData_](std::uint32_t id) {
    return std::make_unique<HostChannel>(id, sink, queue);
  };
}

// Scripts already posted find a null view and are dropped.
void WebPage::detach() { view_.reset(); }

std::shared_ptr<WebPage> pageOf(WebKitWebView* view) {
  if (view == nullptr) {
    return nullptr;
  }
  auto* holder = static_cast<PageHolder*>(g_object_get_data(G_OBJECT(view), kPageKey));
  return holder != nullptr ? holder->page : nullptr;
}

std::shared_ptr<WebPage> createWebPage(const MainWindowConfig& window, const std::string& bridgeScript,
                                       const std::optional<WebsiteDataFolders>& websiteData,
                                       CommandBridge& bridge, MainThreadPoster& mainThread,
                                       std::shared_ptr<ChannelDataQueue> channelData) {
  Ref<WebKitNetworkSession> session;
  if (websiteData) {
    // WebKit would create these with the umask's mode; the application's folders are the user's alone.
    g_mkdir_with_parents(websiteData->data.c_str(), 0700);
    // The mode applies only to folders created here; existing ones keep theirs.
    g_mkdir_with_parents(websiteData->cache.c_str(), 0700);
    session = Ref<WebKitNetworkSession>::adopt(
        webkit_network_session_new(websiteData->data.c_str(), websiteData->cache.c_str()));
  } else {
    session = Ref<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  }
  auto content = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());

  // The invoke key goes only into pages of the asset scheme.
  const std::string allow = std::string(kAssetOrigin) + "/*";
  const char* allowList[] = {allow.c_str(), nullptr};
  // Injected at document start so the bridge is there before the page's own scripts run, and only
  // in the top frame, so embedded frames do not get it.
  Owned<WebKitUserScript> script(
      webkit_user_script_new(bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());

  webkit_user_content_manager_register_script_message_handler(content.get(), kMessageHandler, nullptr);

  // A new view is floating: the page owns it from here, whatever container it is put into later.
  auto view = Ref<WebKitWebView>::sink(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(),
                                   "user-content-manager", content.get(), nullptr)));
  // Taken before `view` is moved into the page, since the signals below still need the pointer.
  WebKitWebView* rawView = view.get();
  auto page = std::make_shared<WebPage>(window.label, std::string(kAssetOrigin) + "/" + window.url,
                                        std::move(view), mainThread, std::move(channelData));
  g_object_set_data_full(
      G_OBJECT(rawView), kPageKey, std::make_unique<PageHolder>(PageHolder{page}).release(),
      [](gpointer holder) { std::unique_ptr<PageHolder>(static_cast<PageHolder*>(holder)); });
  g_signal_connect(rawView, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  // A dead web process leaves a frozen window: start the page again (it opens at the password prompt).
  g_signal_connect(rawView, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     // An end the host asked for is logged as information, not as an error; the
                     // page is loaded again in either case.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
                       log::info(texts::webProcessEnded(terminationReason(reason)));
                     } else {
                       log::error(texts::webProcessEnded(terminationReason(reason)));
                     }
                     if (auto alive = pageOf(view)) {
                       webkit_web_view_load_uri(view, alive->startUri().c_str());
                     }
                   }),
                   nullptr);
  g_signal_connect(rawView, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       const char* uri = webkit_web_view_get_uri(loaded);
                       log::debug(std::string("page loaded: ") + (uri != nullptr ? uri : ""));
                     }
                   }),
                   nullptr);

  // Fallback transport: the page posts one JSON text; the answer runs a page callback.
  struct Fallback {
    // A plain pointer: the bridge must outlive the content manager's signal handler.
    CommandBridge* bridge;
    // Weak, because a strong reference would close a second cycle, from page to view to content
    // manager to this handler, that the page's owner could not see.
    std::weak_ptr<WebPage> page;
  };
  auto fallback = std::make_unique<Fallback>(Fallback{&bridge, page});
  g_signal_connect_data(
      content.get(), (std::string("script-message-received::") + kMessageHandler).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* context = static_cast<Fallback*>(data);
        auto alive = context->page.lock();
        if (!alive || !jsc_value_is_string(value)) {
          return;
        }
        auto message = parseFallbackMessage(takeText(jsc_value_to_string(value)));
        if (!message) {
          // A message that cannot be parsed is only logged; the page gets no answer to it.
          log::error(message.error());
          return;
        }
        auto sink = alive->scriptSink();
        message->invocation.openChannel = alive->channelOpener();
        // Copied before the move below empties the message, because the answer script is built
        // from the message as well as the outcome.
        InvokeMessage copy = *message;
        // The caller is read now, while the message is being handled, so a later navigation does
        // not change who asked. The answer captures the sink, not the page, and evaluate() brings
        // it back to the main thread.
        context->bridge->dispatch(std::move(*message), alive->caller(),
                                  [sink, copy](const CommandOutcome& outcome) {
                                    sink->evaluate(fallbackAnswerScript(copy, outcome));
                                  });
      }),
      fallback.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Fallback>(static_cast<Fallback*>(data)); },
      GConnectFlags{});

  // The view now holds the session and the content manager; our references go.
  return page;
}

}  // namespace zemo::gtk
