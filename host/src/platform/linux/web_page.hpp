#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "core/app_context.hpp"
#include "core/host_channel.hpp"
#include "core/main_thread.hpp"
#include "platform/linux/glib_ownership.hpp"

namespace zemo::gtk {

// Registers the asset and command schemes on the web context, both secure and CORS-enabled (so the
// page is a secure context and crypto.subtle works). Once per process, before the first load.
struct SchemeHandlers {
  const EmbeddedAssetTable* assets = nullptr;
  CommandBridge* bridge = nullptr;
  MainThreadPoster* mainThread = nullptr;
  std::shared_ptr<ChannelDataQueue> channelData;
};
void registerSchemes(WebKitWebContext* context, SchemeHandlers* handlers);

// One web view showing local content: bridge script (asset scheme pages only), the message-handler
// fallback, navigation kept on the asset scheme, and the requests dropped for a wrong key parked until
// the page goes away.
class WebPage : public std::enable_shared_from_this<WebPage> {
 public:
  WebPage(std::string label, Ref<WebKitWebView> view, MainThreadPoster& mainThread,
          std::shared_ptr<ChannelDataQueue> channelData)
      : label_(std::move(label)),
        view_(std::move(view)),
        mainThread_(mainThread),
        channelData_(std::move(channelData)) {}
  ~WebPage();

  const std::string& label() const { return label_; }
  WebKitWebView* view() const { return view_.get(); }
  CallerIdentity caller() const;
  std::shared_ptr<PageScriptSink> scriptSink();
  std::function<std::unique_ptr<HostChannel>(std::uint32_t)> channelOpener();

  void park(Ref<WebKitURISchemeRequest> request) { parked_.push_back(std::move(request)); }
  // Finishes every parked request with an error; main thread.
  void finishParked();
  std::size_t parkedCount() const { return parked_.size(); }
  // The view is going away: no more scripts into it.
  void detach();

 private:
  std::string label_;
  Ref<WebKitWebView> view_;
  MainThreadPoster& mainThread_;
  std::shared_ptr<ChannelDataQueue> channelData_;
  std::vector<Ref<WebKitURISchemeRequest>> parked_;
};

// Builds the view of one window: network session for persistent storage, user content manager with the
// bridge script restricted to the asset scheme, policies. The WebPage is kept as the view's data.
std::shared_ptr<WebPage> createWebPage(const MainWindowConfig& window, const std::string& bridgeScript,
                                       const std::string& identifier, CommandBridge& bridge,
                                       MainThreadPoster& mainThread,
                                       std::shared_ptr<ChannelDataQueue> channelData);

// The WebPage of a view created by createWebPage, or null.
std::shared_ptr<WebPage> pageOf(WebKitWebView* view);

// Whether a URI is the asset scheme's root: local content.
bool isLocalContentUri(const char* uri);

}  // namespace zemo::gtk
