#include "main/build_variant.hpp"

namespace zemo::variant {

void adjustContext(ApplicationContext&) {}
void registerCommands(CommandRegistry&, const VariantEnvironment&) {}

}  // namespace zemo::variant
