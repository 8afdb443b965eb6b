#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zemo {

enum class LifecycleEvent { Ready, WindowCreated, ExitRequested, Exit };

// A host service: named, initialised once from its settings section, offered lifecycle events in
// registry order.
class HostService {
 public:
  virtual ~HostService() = default;
  virtual std::string_view name() const = 0;
  // Throws std::runtime_error when the settings do not have the form the service expects.
  virtual void initialize(const nlohmann::json& settings) { (void)settings; }
  virtual void onEvent(LifecycleEvent event, std::string_view windowLabel) {
    (void)event;
    (void)windowLabel;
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

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<HostService>> services_;
};

}  // namespace zemo
