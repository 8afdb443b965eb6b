#pragma once

#include <string>

#include "core/app_context.hpp"
#include "core/command_registry.hpp"

namespace zemo {

// The built-in `application` queries that mean something on Linux.
void registerApplicationCommands(CommandRegistry& registry, const ApplicationContext& context,
                                 std::string shellVersion);

}  // namespace zemo
