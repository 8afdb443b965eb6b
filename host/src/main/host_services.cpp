/*
 * Fills the registry with the host's services in a fixed order. Those without startup work of
 * their own share one small class that holds a name and an optional settings check, while the
 * updater and the window state bring their own classes.
 */
#include "main/host_services.hpp"

#include "core/error_texts.hpp"
#include "updater/updater_service.hpp"
#include "window_state/window_state_service.hpp"

namespace zemo {
namespace {

class SimpleService final : public HostService {
 public:
  using Check = Result<void> (*)(const nlohmann::json&);
  SimpleService(std::string name, Check check) : name_(std::move(name)), check_(check) {}
  std::string_view name() const override { return name_; }
  Result<void> initialize(const nlohmann::json& settings) override {
    return check_ != nullptr ? check_(settings) : Result<void>();
  }

 private:
  std::string name_;
  Check check_;
};

Result<void> checkCli(const nlohmann::json& settings) {
  // The order matters: the const operator[] must not be asked for a missing key. A null value,
  // passed when the configuration has no such section, fails at the first test.
  if (!settings.is_object() || !settings.contains("args") || !settings["args"].is_array()) {
    return fail(texts::unreadableSettings("cli", "expected an object with an \"args\" list"));
  }
  return {};
}

}  // namespace

void registerHostServices(ServiceRegistry& registry, const HostServiceEnvironment& environment) {
  registry.add(std::make_shared<SimpleService>("dialogs", nullptr));
  registry.add(std::make_shared<SimpleService>("files", nullptr));
  registry.add(std::make_shared<SimpleService>("process", nullptr));
  registry.add(std::make_shared<UpdaterService>());
  registry.add(std::make_shared<SimpleService>("commandLine", &checkCli));
  // The folder goes in as a function because registration comes before the context that names it.
  registry.add(std::make_shared<WindowStateService>(WindowStateFlags::all(), environment.configFolder));
}

}  // namespace zemo
