#pragma once

#include <memory>
#include <string>

#include "core/service_registry.hpp"

namespace zemo {

// The six registered services, in their order: dialogs, files, process, updater, commandLine,
// windowState. Their commands live in the command set; here each checks its settings section.
void registerHostServices(ServiceRegistry& registry);

}  // namespace zemo
