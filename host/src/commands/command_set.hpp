#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/file_scope.hpp"
#include "commands/resource_tables.hpp"
#include "commands/save_dialog.hpp"
#include "commands/system_environment.hpp"
#include "core/command_registry.hpp"
#include "core/process_control.hpp"
#include "core/result.hpp"

namespace zemo {

// Everything the command set needs from the host. Pointers must outlive the registry.
struct CommandSetServices {
  std::string productName;             // the command line's program name
  std::string version;                 // the command line's version flag
  std::string identifier;              // names the application's own folders
  nlohmann::json commandLineSettings;  // the "cli" service settings
  std::vector<std::string> arguments;  // process arguments, program name excluded
  std::filesystem::path workingFolder; // where the process started: a relative data folder is named from it
  FileScope* fileScope = nullptr;
  const SystemEnvironment* environment = nullptr;
  ProcessControl* processControl = nullptr;  // null: process.restart is not served
  SaveDialog* saveDialog = nullptr;          // null: dialogs.saveFile is not served
  ResourceTables* resources = nullptr;       // null: no handle is held
  // Runs a task on the host's worker pool.
  std::function<void(std::function<void()>)> runOnWorker;
};

// Registers commandLine.getMatches, paths.resolveDirectory, paths.join, files.createDirectory,
// files.readTextFile, files.writeTextFile, files.exists, files.remove, dialogs.saveFile, process.restart and
// resources.close. Fails when a required service is missing or the "cli" settings cannot be read.
Result<void> registerCommandSet(CommandRegistry& registry, CommandSetServices services);

}  // namespace zemo
