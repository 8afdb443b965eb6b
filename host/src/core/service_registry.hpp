#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/window_port.hpp"

namespace zemo {

enum class LifecycleEvent { Ready, ExitRequested, Exit };

// A host service: named, initialised once from its settings section, offered lifecycle events in
// registry order.
class HostService {
 public:
  virtual ~HostService() = default;
  virtual std::string_view name() const = 0;
  // Fails, with a text naming the settings section, when the settings do not have the form the service
  // expects; the start-up then ends with status 101.
  virtual Result<void> initialize(const nlohmann::json& settings) {
    (void)settings;
    return {};
  }
  virtual void onEvent(LifecycleEvent event, std::string_view windowLabel) {
    (void)event;
    (void)windowLabel;
  }
  // A window exists and is not shown yet; `window` stays valid until its Destroyed event.
  virtual void onWindowCreated(std::string_view label, WindowPort& window) {
    (void)label;
    (void)window;
  }
  virtual void onWindowEvent(std::string_view label, const WindowEvent& event) {
    (void)label;
    (void)event;
  }
};

// Ordered, unique by name: registering a name again drops the earlier entry and appends the new one.
class ServiceRegistry {
 public:
  void add(std::shared_ptr<HostService> service);
  std::vector<std::string> names() const;
  std::shared_ptr<HostService> find(std::string_view name) const;
  // Calls visit for each service in order, under the registry lock.
  void forEach(const std::function<void(HostService&)>& visit) const;
  // The services in order, for offering events without the lock: a service's handler may cause the
  // next event at once (a window resized while it is restored).
  std::vector<std::shared_ptr<HostService>> list() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<HostService>> services_;
};

}  // namespace zemo
