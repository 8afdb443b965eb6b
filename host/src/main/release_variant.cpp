#include "main/build_variant.hpp"

namespace zemo::variant {

Result<void> adjustContext(ApplicationContext&) { return {}; }
void registerCommands(CommandRegistry&, const VariantEnvironment&) {}
HttpTransportSettings updaterTransport() { return {}; }

}  // namespace zemo::variant
