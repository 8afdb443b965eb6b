#include "commands/data_folder.hpp"

#include <cstring>
#include <system_error>

#include "commands/file_commands.hpp"
#include "commands/path_join.hpp"
#include "commands/resolve_directory.hpp"

namespace zemo {

namespace fs = std::filesystem;

namespace {

// What the page takes from commandLine.getMatches: the data-dir value, when it is a non-empty text.
std::optional<std::string> givenDataDir(const CommandLineGrammar& grammar,
                                        const std::vector<std::string>& arguments) {
  auto matches = getCommandLineMatches(grammar, arguments);
  if (!matches) {
    return std::nullopt;  // the page logs the failure and uses the default folder
  }
  const auto& args = matches->json().value("args", nlohmann::ordered_json::object());
  const auto entry = args.find("data-dir");
  if (entry == args.end() || !entry->is_object()) {
    return std::nullopt;
  }
  const auto value = entry->find("value");
  if (value == entry->end() || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

}  // namespace

Result<fs::path> pageDataFolder(const CommandLineGrammar& grammar, const std::vector<std::string>& arguments,
                                const SystemEnvironment& environment, const std::string& identifier) {
  std::string folder;
  if (auto given = givenDataDir(grammar, arguments)) {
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
