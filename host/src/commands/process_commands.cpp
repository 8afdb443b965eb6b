#include "commands/process_commands.hpp"

#include <limits>

#include "commands/command_args.hpp"
#include "commands/error_texts.hpp"

namespace zemo {

void restartCommand(ProcessControl& process, const CommandReply& reply) {
  reply(CommandResult::ok());
  process.requestRestart();
}

CommandResult closeResourceCommand(const nlohmann::json& args, ResourceTables& resources) {
  const CommandArgs reader("resources.close", args);
  auto rid = reader.requiredUnsigned("rid");
  if (rid.failed()) return CommandResult::fail(rid.error);
  if (*rid.value > std::numeric_limits<std::uint32_t>::max() ||
      !resources.close(static_cast<std::uint32_t>(*rid.value)))
    return CommandResult::fail(error_texts::invalidResource(*rid.value));
  return CommandResult::ok();
}

}  // namespace zemo
