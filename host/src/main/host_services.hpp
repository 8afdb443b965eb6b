#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/service_registry.hpp"

namespace zemo {

// What the services learn of the running application.
struct HostServiceEnvironment {
  // The application's own configuration folder; asked once the application context exists.
  std::function<std::optional<std::filesystem::path>()> configFolder;
};

// The six registered services, in their order: dialogs, files, process, updater, commandLine,
// windowState. Their commands live in the command set; here each checks its settings section.
void registerHostServices(ServiceRegistry& registry, const HostServiceEnvironment& environment);

}  // namespace zemo
