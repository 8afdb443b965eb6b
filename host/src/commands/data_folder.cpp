/*
 * Works out which folder an instance keeps its data in, and derives the web view's folders and the
 * application id from a data folder. The path told to the page and the one the host uses both go
 * through anchoredFolder, so they start from the same reading of a relative --data-dir.
 */
#include "commands/data_folder.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "commands/file_commands.hpp"
#include "commands/path_join.hpp"
#include "commands/resolve_directory.hpp"

namespace zemo {

namespace fs = std::filesystem;

std::string anchoredFolder(const std::string& folder, const fs::path& workingFolder) {
  if (!folder.empty() && folder.front() == '/') {
    return folder;
  }
  // The empty text marks a folder that cannot be anchored; pageDataFolder turns it into a failure.
  if (!workingFolder.is_absolute()) {
    return "";
  }
  return joinPaths({workingFolder.string(), folder});
}

std::optional<std::string> dataDirOption(const CommandLineGrammar& grammar,
                                         const std::vector<std::string>& arguments,
                                         const fs::path& workingFolder) {
  auto given = commandLineText(grammar, arguments, "data-dir");
  if (!given) {
    return std::nullopt;
  }
  return anchoredFolder(*given, workingFolder);
}

CommandOutcome pageCommandLineMatches(const CommandLineGrammar& grammar, const std::vector<std::string>& arguments,
                                      const fs::path& workingFolder) {
  auto matches = getCommandLineMatches(grammar, arguments);
  if (!matches) {
    return matches;
  }
  nlohmann::ordered_json answer = matches->json();
  // operator[] adds missing members, so a help answer would gain a data-dir entry here. That is
  // why this works on a copy and the early return hands back the untouched matches.
  auto& value = answer["args"]["data-dir"]["value"];
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    return matches;  // help, version, or no folder given
  }
  value = anchoredFolder(value.get<std::string>(), workingFolder);
  return CommandAnswer(std::move(answer));
}

Result<fs::path> pageDataFolder(const CommandLineGrammar& grammar, const std::vector<std::string>& arguments,
                                const SystemEnvironment& environment, const std::string& identifier,
                                const fs::path& workingFolder) {
  std::string folder;
  // What the page takes from commandLine.getMatches: the data-dir value, when it is a non-empty text.
  if (auto given = dataDirOption(grammar, arguments, workingFolder)) {
    // A given folder that cannot be anchored is an error; it does not fall back to the default
    // folder.
    if (given->empty()) {
      return fail("the working folder is unknown");
    }
    folder = std::move(*given);
  } else {
    auto resolved = resolveDirectory(DirectoryKind::AppData, environment, identifier);
    if (!resolved) {
      return resolved.failure();
    }
    folder = std::move(*resolved);
  }
  return fs::path(joinPaths({folder}));
}

WebsiteDataFolders websiteDataFolders(const fs::path& dataFolder, bool dataDirGiven,
                                      const SystemEnvironment& environment, const std::string& identifier) {
  WebsiteDataFolders folders{dataFolder / "webview", dataFolder / "webview-cache"};
  // If the user's cache folder cannot be resolved, the cache stays inside the data folder.
  if (!dataDirGiven) {
    if (auto cache = resolveDirectory(DirectoryKind::AppCache, environment, identifier)) {
      folders.cache = *cache;
    }
  }
  return folders;
}

std::string applicationIdFor(const std::string& identifier, const fs::path& dataFolder, bool dataDirGiven) {
  if (!dataDirGiven) {
    return identifier;
  }
  // FNV-1a: stable between runs and builds, which std::hash need not be.
  std::uint64_t hash = 14695981039346656037ULL;
  // The hash covers the path's text, so /a/b and /a/b/ give different ids. The unsigned type keeps
  // bytes above 127 from being sign-extended.
  for (const unsigned char byte : dataFolder.string()) {
    hash = (hash ^ byte) * 1099511628211ULL;
  }
  // Room for 16 hex digits and the closing NUL; zero padding keeps the length constant.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  // The word before the digits is needed: an element of a D-Bus name must not begin with a digit,
  // and the hash can.
  return identifier + ".Folder" + hex;
}

Result<void> createDataFolder(const fs::path& folder) {
  // An existing folder counts as success and keeps the mode it has.
  if (const int error = makeDirectories(folder, kDefaultDirectoryMode); error != 0) {
    return fail(std::strerror(error));
  }
  return {};
}

}  // namespace zemo
