#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "commands/data_folder.hpp"
#include "commands/save_dialog.hpp"
#include "core/app_context.hpp"
#include "core/command_registry.hpp"
#include "core/host_channel.hpp"
#include "core/main_thread.hpp"
#include "core/service_registry.hpp"
#include "core/worker_pool.hpp"

namespace zemo {

// Window work the host's own code (and test builds) may ask for; main thread only.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void closeWindow(const std::string& label) = 0;
  // Writes a PNG of the window's page; done(error text or empty) runs on the main thread.
  virtual void snapshot(const std::string& label, const std::string& path,
                        std::function<void(std::string)> done) = 0;
  // Activates an application-menu action by name ("quit", "close-window", ...).
  virtual void activateMenuAction(const std::string& name) = 0;
};

// Everything the desktop shell needs from the host's plain C++ side.
struct ShellSetup {
  ApplicationContext* context = nullptr;
  std::string bridgeScript;  // the page bridge with the invoke key written in
  // Registered on the session bus, so a second start on the same data folder can bring this window forward.
  std::string applicationId;
  // Where the web view keeps the page's website data; none: nowhere, it lasts the run.
  std::optional<WebsiteDataFolders> websiteData;
  CommandBridge* bridge = nullptr;
  ServiceRegistry* services = nullptr;
  std::shared_ptr<ChannelDataQueue> channelData;
  // Called once the loop is ready, before the first window, to fill in what needs the shell.
  std::function<void(WindowControl&)> onShellReady;
};

// The GTK/WebKit application: runs the event loop on the calling (main) thread until the last window
// closes or exit is requested. Returns the loop's exit code.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  virtual int run() = 0;
  // Any thread: ends the loop (Quit, restart).
  virtual void requestExit() = 0;
  // Any thread: ends the web process of every window's page and loads the page again in a new one.
  virtual void restartPage() = 0;
  virtual MainThreadPoster& mainThread() = 0;
  // Before run(): the bridge that serves the command scheme.
  virtual void attachBridge(CommandBridge* bridge) = 0;
  virtual std::string shellVersion() const = 0;
  // The save panel, modal to the active window; lives as long as the shell.
  virtual SaveDialog& saveDialog() = 0;
};

std::unique_ptr<DesktopShell> createDesktopShell(ShellSetup setup);

// What a start that cannot go on shows the user, before any shell exists: for a folder in use, the window of
// the instance registered as `applicationId` brought forward, when the session bus reaches it (true);
// otherwise `reason` in a message window until the user closes it (nothing without a display).
bool showStartRefusal(const std::string& applicationId, bool folderInUse, const std::string& reason);

}  // namespace zemo
