#pragma once

#include <filesystem>
#include <optional>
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

// A relative folder named from the working folder, before anything joins it: paths.join would fold a
// leading ".." into nothing ("../vault" would become "vault"). An absolute one is kept as given. Empty when
// the folder is relative and the working folder unknown.
std::string anchoredFolder(const std::string& folder, const std::filesystem::path& workingFolder);

// The --data-dir value the page is told: when the command line reads and gives a non-empty one, anchored to
// the working folder; otherwise nothing (the page then uses the application-data folder).
std::optional<std::string> dataDirOption(const CommandLineGrammar& grammar,
                                         const std::vector<std::string>& arguments,
                                         const std::filesystem::path& workingFolder);

// commandLine.getMatches as the page gets it: the parser's answer with the data-dir value anchored.
CommandOutcome pageCommandLineMatches(const CommandLineGrammar& grammar, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingFolder);

// The data folder the page will use, found the way the page finds it: the anchored --data-dir value, else the
// application-data folder, normalised like paths.join, so it names what the page's file commands will touch.
// Fails with "unknown path" when neither is known.
Result<std::filesystem::path> pageDataFolder(const CommandLineGrammar& grammar,
                                             const std::vector<std::string>& arguments,
                                             const SystemEnvironment& environment, const std::string& identifier,
                                             const std::filesystem::path& workingFolder);

// Where the web view keeps the page's website data (its local storage holds the preferences) and its cache.
struct WebsiteDataFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
  bool operator==(const WebsiteDataFolders&) const = default;
};

// Each data folder keeps its own: "webview" inside it (for the default folder that is where it always was),
// so preferences, and their deletion, stay with one folder. The cache of the default folder is in the user's
// cache folder; that of a given folder is inside it, as no two folders may share one.
WebsiteDataFolders websiteDataFolders(const std::filesystem::path& dataFolder, bool dataDirGiven,
                                      const SystemEnvironment& environment, const std::string& identifier);

// The application id an instance on `dataFolder` registers on the session bus, so a second start on the same
// folder finds that instance and no other: the plain identifier for the default folder (the id desktop files
// name), the identifier and a hash of the folder's path for any other.
std::string applicationIdFor(const std::string& identifier, const std::filesystem::path& dataFolder,
                             bool dataDirGiven);

// Creates the folder and any missing parent, private to the user as the page's own folders are.
Result<void> createDataFolder(const std::filesystem::path& folder);

}  // namespace zemo
