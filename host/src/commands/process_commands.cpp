/*
 * Handles restarts of the process or the page, which reply before they make the request, and the
 * closing of a resource by its id.
 */
#include "commands/process_commands.hpp"

#include <limits>

#include "commands/command_args.hpp"
#include "core/error_texts.hpp"

namespace zemo {

void restartCommand(ProcessControl& process, const CommandReply& reply) {
  reply(nullptr);
  process.requestRestart();
}

void restartPageCommand(ProcessControl& process, const CommandReply& reply) {
  reply(nullptr);
  process.requestPageRestart();
}

CommandOutcome closeResourceCommand(const nlohmann::json& args, ResourceTables& resources) {
  const CommandArgs reader("resources.close", args);
  auto rid = reader.requiredUnsigned("rid");
  if (!rid) {
    return rid.failure();
  }
  // The range check must precede the cast: 4294967296 would wrap to 0 and could close a different
  // resource.
  if (*rid > std::numeric_limits<std::uint32_t>::max() ||
      !resources.close(static_cast<std::uint32_t>(*rid))) {
    return fail(texts::invalidResource(*rid));
  }
  return nullptr;
}

}  // namespace zemo
