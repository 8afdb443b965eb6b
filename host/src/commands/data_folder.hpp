#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_line.hpp"
#include "commands/system_environment.hpp"
#include "core/result.hpp"

namespace zemo {

// The folder inside the data folder that holds one file per storage key (the page's storage prefix).
inline constexpr std::string_view kStorageFolderName = "_zemo_storage_";
// Held locked by the running instance; hidden, so the page's file scope never reaches it.
inline constexpr std::string_view kDataFolderLockName = ".zemo.lock";

// The data folder the page will use, found the way the page finds it: the --data-dir value when the command
// line reads and gives a non-empty one, else the application-data folder. Made absolute against the working
// folder and normalised like paths.join, so it names what the page's file commands will touch.
// Fails with "unknown path" when neither is known.
Result<std::filesystem::path> pageDataFolder(const CommandLineGrammar& grammar,
                                             const std::vector<std::string>& arguments,
                                             const SystemEnvironment& environment,
                                             const std::string& identifier);

// Creates the folder and any missing parent, private to the user as the page's own folders are.
Result<void> createDataFolder(const std::filesystem::path& folder);

}  // namespace zemo
