/*
 * The hooks of a build that adds nothing: no context change, no commands, default transport
 * settings, the platform's own dialog.
 */
#include "main/build_variant.hpp"

namespace zemo::variant {

Result<void> adjustContext(ApplicationContext&) { return {}; }
void registerCommands(CommandRegistry&, const VariantEnvironment&) {}
HttpTransportSettings updaterTransport() { return {}; }
SaveDialog& saveDialogFor(SaveDialog& platform) { return platform; }

}  // namespace zemo::variant
