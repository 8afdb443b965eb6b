#include "commands/data_folder.hpp"

#include <cstring>
#include <system_error>

#include "commands/file_commands.hpp"
#include "commands/path_join.hpp"
#include "commands/resolve_directory.hpp"

namespace zemo {

namespace fs = std::filesystem;

Result<fs::path> pageDataFolder(const CommandLineGrammar& grammar, const std::vector<std::string>& arguments,
                                const SystemEnvironment& environment, const std::string& identifier) {
  std::string folder;
  // What the page takes from commandLine.getMatches: the data-dir value, when it is a non-empty text.
  if (auto given = commandLineText(grammar, arguments, "data-dir")) {
    folder = std::move(*given);
  } else {
    auto resolved = resolveDirectory(DirectoryKind::AppData, environment, identifier);
    if (!resolved) {
      return resolved.failure();
    }
    folder = std::move(*resolved);
  }
  fs::path joined(joinPaths({folder}));
  if (joined.is_relative()) {
    std::error_code error;
    const fs::path working = fs::current_path(error);
    if (error) {
      return fail(error.message());
    }
    joined = (working / joined).lexically_normal();
  }
  return joined;
}

Result<void> createDataFolder(const fs::path& folder) {
  if (const int error = makeDirectories(folder, kDefaultDirectoryMode); error != 0) {
    return fail(std::strerror(error));
  }
  return {};
}

}  // namespace zemo
