#pragma once

#include "core/app_context.hpp"
#include "core/command_registry.hpp"
#include "core/process_control.hpp"
#include "core/result.hpp"
#include "commands/save_dialog.hpp"
#include "platform/shell.hpp"
#include "updater/http_client.hpp"

namespace zemo::variant {

// What a build adds to the host: the release build nothing, the test host its fixture commands.
struct VariantEnvironment {
  ProcessControl* process = nullptr;
  WindowControl** windows = nullptr;  // filled once the shell is ready
};

// Runs on the context-builder thread right after the builder; a failure fails the start (test seam).
Result<void> adjustContext(ApplicationContext& context);
void registerCommands(CommandRegistry& registry, const VariantEnvironment& env);
// How the updater reaches its feed: the release build trusts the system's certificate authorities only.
HttpTransportSettings updaterTransport();
// The save dialog dialogs.saveFile asks: the platform's own, except in the end-to-end host, which answers it
// from its script (a real panel cannot be driven under Xvfb).
SaveDialog& saveDialogFor(SaveDialog& platform);

}  // namespace zemo::variant
