#pragma once

#include <nlohmann/json.hpp>

#include "commands/resource_tables.hpp"
#include "core/command_result.hpp"
#include "core/process_control.hpp"

namespace zemo {

// process.restart: answers null; the restart itself runs once the answer is on its way.
CommandResult restartCommand(ProcessControl& process);

// resources.close {rid: number}
CommandResult closeResourceCommand(const nlohmann::json& args, ResourceTables& resources);

}  // namespace zemo
