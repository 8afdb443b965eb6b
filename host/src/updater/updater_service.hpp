#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands/resource_table.hpp"
#include "core/command_registry.hpp"
#include "core/service_registry.hpp"
#include "updater/http_client.hpp"
#include "updater/updater.hpp"

namespace zemo {

// The host service "updater": reads its settings section when the host initialises it (a feed template
// that does not use HTTPS stops start-up) and serves the updater.* commands.
class UpdaterService final : public HostService {
 public:
  [[nodiscard]] std::string_view name() const override { return "updater"; }
  // Fails with the settings' failure text. Removes what an interrupted installation left beside the
  // running bundle.
  Result<void> initialize(const nlohmann::json& settings) override;
  // On exit, requests under way stop, so the worker pool is not held up by a download.
  void onEvent(LifecycleEvent event, std::string_view windowLabel) override;

  // What the updater needs besides its settings; given before the host initialises the services. A host
  // that never gives it only checks the settings. `runner` starts the administrator's prompt.
  void prepare(UpdaterIdentity identity, HttpTransportSettings transport, ResourceTable& handles,
               ProgramRunner runner = {});

  // Null until initialised.
  [[nodiscard]] Updater* updater() const { return updater_.get(); }

 private:
  std::optional<UpdaterIdentity> identity_;
  HttpTransportSettings transport_;
  ResourceTable* handles_ = nullptr;
  ProgramRunner runner_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<Updater> updater_;
};

// updater.check, updater.download, updater.install and updater.downloadAndInstall, all on the worker
// pool. Progress travels on the HostChannel passed as `onEvent`.
void registerUpdaterCommands(CommandRegistry& registry, const std::shared_ptr<UpdaterService>& service);

}  // namespace zemo
