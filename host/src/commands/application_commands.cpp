/*
 * Registers handlers that answer the page's questions about the application from values fixed at
 * startup, without reading any arguments.
 */
#include "commands/application_commands.hpp"

namespace zemo {

void registerApplicationCommands(CommandRegistry& registry, const ApplicationContext& context,
                                 std::string shellVersion) {
  const AppIdentity& identity = context.identity;
  // The handlers hold a reference to the identity and not a copy, so it must live as long as they
  // can be called.
  registry.add("application.getName", [&identity](const CommandInvocation&) { return identity.productName; });
  registry.add("application.getVersion",
               [&identity](const CommandInvocation&) { return identity.version.toString(); });
  registry.add("application.getIdentifier",
               [&identity](const CommandInvocation&) { return identity.identifier; });
  registry.add("application.getShellVersion",
               [shellVersion = std::move(shellVersion)](const CommandInvocation&) { return shellVersion; });
  registry.add("application.supportsMultipleWindows", [](const CommandInvocation&) { return true; });
}

}  // namespace zemo
