#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "commands/data_folder.hpp"
#include "core/app_context.hpp"
#include "core/host_channel.hpp"
#include "core/main_thread.hpp"
#include "platform/linux/glib_ownership.hpp"

namespace zemo::gtk {

// Registers the asset and command schemes on the web context, both secure and CORS-enabled (so the
// page is a secure context and crypto.subtle works). Once per process, before the first load.
struct SchemeHandlers {
  const EmbeddedAssetTable* assets = nullptr;
  std::string pagePolicy;  // the Content-Security-Policy header of every asset
  CommandBridge* bridge = nullptr;
  MainThreadPoster* mainThread = nullptr;
  std::shared_ptr<ChannelDataQueue> channelData;
};
void registerSchemes(WebKitWebContext* context, SchemeHandlers* handlers);

// One web view showing local content: bridge script (asset scheme pages only), the message-handler
// fallback, navigation kept on the asset scheme, and a reload when the web process dies.
// the page goes away.
class WebPage : public std::enable_shared_from_this<WebPage> {
 public:
  WebPage(std::string label, std::string startUri, Ref<WebKitWebView> view, MainThreadPoster& mainThread,
          std::shared_ptr<ChannelDataQueue> channelData)
      : label_(std::move(label)),
        startUri_(std::move(startUri)),
        view_(std::move(view)),
        mainThread_(mainThread),
        channelData_(std::move(channelData)) {}

  const std::string& label() const { return label_; }
  // Where the window's page starts: loaded again after its web process died.
  const std::string& startUri() const { return startUri_; }
  WebKitWebView* view() const { return view_.get(); }
  CallerIdentity caller() const;
  std::shared_ptr<PageScriptSink> scriptSink();
  std::function<std::unique_ptr<HostChannel>(std::uint32_t)> channelOpener();

  // The view is going away: no more scripts into it.
  void detach();

 private:
  std::string label_;
  std::string startUri_;
  Ref<WebKitWebView> view_;
  MainThreadPoster& mainThread_;
  std::shared_ptr<ChannelDataQueue> channelData_;
};

// Builds the view of one window: network session for persistent storage in `websiteData` (none: ephemeral), user content manager with the
// bridge script restricted to the asset scheme, policies. The WebPage is kept as the view's data.
std::shared_ptr<WebPage> createWebPage(const MainWindowConfig& window, const std::string& bridgeScript,
                                       const std::optional<WebsiteDataFolders>& websiteData,
                                       CommandBridge& bridge,
                                       MainThreadPoster& mainThread,
                                       std::shared_ptr<ChannelDataQueue> channelData);

// The WebPage of a view created by createWebPage, or null.
std::shared_ptr<WebPage> pageOf(WebKitWebView* view);

// Whether a URI is the asset scheme's root: local content.
bool isLocalContentUri(const char* uri);

}  // namespace zemo::gtk
