#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "commands/system_environment.hpp"
#include "core/command_answer.hpp"
#include "core/result.hpp"

namespace zemo {

// The numbers the page sends to paths.resolveDirectory.
enum class DirectoryKind {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

// `identifier` names the application's own folders (AppConfig, AppData, ...). Fails with "unknown path" when
// the system does not say where the folder is.
Result<std::string> resolveDirectory(DirectoryKind kind, const SystemEnvironment& environment,
                                     const std::string& identifier);

// paths.resolveDirectory {directory: number}
CommandOutcome resolveDirectoryCommand(const nlohmann::json& args, const SystemEnvironment& environment,
                                       const std::string& identifier);

}  // namespace zemo
