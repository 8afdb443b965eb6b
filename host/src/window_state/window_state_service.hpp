#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/service_registry.hpp"
#include "window_state/saved_window_state.hpp"
#include "window_state/window_state_file.hpp"

namespace zemo {

// The host service `windowState`: reads the geometry file once at initialisation, restores each window
// as it is created, follows resizes, moves and close requests in memory and writes the file on Exit.
// Main thread only.
class WindowStateService final : public HostService {
 public:
  // Asked when the file is read and when it is written; std::nullopt: the folder is unknown, and
  // nothing is read or written.
  using FolderResolver = std::function<std::optional<std::filesystem::path>()>;

  WindowStateService(WindowStateFlags flags, FolderResolver configFolder,
                     std::string fileName = std::string(kWindowStateFileName));

  std::string_view name() const override { return "windowState"; }
  Result<void> initialize(const nlohmann::json& settings) override;
  void onEvent(LifecycleEvent event, std::string_view windowLabel) override;
  void onWindowCreated(std::string_view label, WindowPort& window) override;
  void onWindowEvent(std::string_view label, const WindowEvent& event) override;

  // Updates the entries of open windows and writes the file.
  Result<void> save();
  WindowStateMap states() const;

 private:
  void updateFromWindow(SavedWindowState& state, const WindowPort& window) const;
  SavedWindowState measure(const WindowPort& window) const;

  std::optional<std::filesystem::path> file() const;

  WindowStateFlags flags_;
  FolderResolver configFolder_;
  std::string fileName_;
  mutable std::mutex cacheLock_;  // never held while a window is asked or changed
  WindowStateMap cache_;
  std::map<std::string, WindowPort*, std::less<>> windows_;  // open windows, until their Destroyed event
  // Set while a saved state is applied: the moves and resizes it causes are not the user's.
  bool restoring_ = false;
};

}  // namespace zemo
