/*
 * Keeps the services in registration order behind one mutex, which each method holds for its whole
 * body. find and list hand out shared pointers, so a service stays alive for its user even after
 * add replaces it.
 */
#include "core/service_registry.hpp"

#include <algorithm>

namespace zemo {

void ServiceRegistry::add(std::shared_ptr<HostService> service) {
  std::lock_guard guard(lock_);
  std::erase_if(services_, [&service](const auto& existing) { return existing->name() == service->name(); });
  services_.push_back(std::move(service));
}

std::vector<std::string> ServiceRegistry::names() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> result;
  for (const auto& service : services_) {
    result.emplace_back(service->name());
  }
  return result;
}

std::shared_ptr<HostService> ServiceRegistry::find(std::string_view name) const {
  std::lock_guard guard(lock_);
  auto found = std::find_if(services_.begin(), services_.end(),
                            [name](const auto& service) { return service->name() == name; });
  return found == services_.end() ? nullptr : *found;
}

std::vector<std::shared_ptr<HostService>> ServiceRegistry::list() const {
  std::lock_guard guard(lock_);
  return services_;
}

// The mutex is not recursive, so visit must not call back into this registry.
void ServiceRegistry::forEach(const std::function<void(HostService&)>& visit) const {
  std::lock_guard guard(lock_);
  for (const auto& service : services_) {
    visit(*service);
  }
}

}  // namespace zemo
