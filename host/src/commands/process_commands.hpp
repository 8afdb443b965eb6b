#pragma once

#include <nlohmann/json.hpp>

#include "commands/resource_tables.hpp"
#include "core/command_answer.hpp"
#include "core/command_registry.hpp"
#include "core/process_control.hpp"

namespace zemo {

// process.restart: answers null first, then asks for the restart, so the answer is queued ahead of the exit.
void restartCommand(ProcessControl& process, const CommandReply& reply);

// webview.restartPage: the page locked; answers null, then asks for a new web process.
void restartPageCommand(ProcessControl& process, const CommandReply& reply);

// resources.close {rid: number}
CommandOutcome closeResourceCommand(const nlohmann::json& args, ResourceTables& resources);

}  // namespace zemo
