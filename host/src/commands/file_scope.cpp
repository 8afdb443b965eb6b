#include "commands/file_scope.hpp"

#include <algorithm>
#include <string_view>

#include "commands/file_path.hpp"
#include "commands/path_join.hpp"
#include "commands/resolve_directory.hpp"
#include "core/glob.hpp"

namespace zemo {
namespace {

std::string escapeGlob(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      escaped += '[';
      escaped += c;
      escaped += ']';
      continue;
    }
    escaped += c;
  }
  return escaped;
}

struct FolderVariable {
  std::string_view name;
  const std::filesystem::path ScopeFolders::*folder;
};

constexpr FolderVariable kFolderVariables[] = {
    {"$APPDATA", &ScopeFolders::appData},
    {"$APPCONFIG", &ScopeFolders::appConfig},
    {"$DATADIR", &ScopeFolders::dataDir},
};

// "$APPDATA" names the folder and "$APPDATA/..." what lies below it; "$APPDATAX" is no variable.
bool startsWithVariable(std::string_view pattern, std::string_view variable) {
  return pattern.rfind(variable, 0) == 0 &&
         (pattern.size() == variable.size() || pattern[variable.size()] == '/');
}

}  // namespace

ScopeFolders scopeFoldersFor(const SystemEnvironment& environment, const std::string& identifier,
                             const std::optional<std::string>& dataDir) {
  // The page names its files with paths.join of the folder it is given (anchored, so absolute); the folder
  // lock takes the same folder, and so must the scope.
  return ScopeFolders{resolveDirectory(DirectoryKind::AppData, environment, identifier).value_or(""),
                      resolveDirectory(DirectoryKind::AppConfig, environment, identifier).value_or(""),
                      dataDir && !dataDir->empty() ? joinPaths({*dataDir}) : ""};
}

std::optional<std::string> expandScopePattern(const std::string& pattern, const ScopeFolders& folders) {
  for (const auto& variable : kFolderVariables) {
    if (!startsWithVariable(pattern, variable.name)) {
      continue;
    }
    const std::filesystem::path& folder = folders.*variable.folder;
    if (folder.empty()) {
      return std::nullopt;
    }
    // Paths reach the scope canonical, so the folder must be too: a home reached through a link
    // (/home -> /var/home) or a relative --data-dir would otherwise shut the page out of its own data.
    return escapeGlob(canonicalForScope(folder).string()) + pattern.substr(variable.name.size());
  }
  return pattern;
}

FileAccessScope::FileAccessScope(const ScopeEntries& entries, const ScopeFolders& folders) {
  for (const auto& pattern : entries.allow) {
    if (auto expanded = expandScopePattern(pattern, folders)) {
      allow_.push_back(std::move(*expanded));
    }
  }
  for (const auto& pattern : entries.deny) {
    if (auto expanded = expandScopePattern(pattern, folders)) {
      deny_.push_back(std::move(*expanded));
    }
  }
}
bool FileAccessScope::allows(const std::filesystem::path& canonical) const {
  const std::string text = canonical.string();
  auto matches = [&text](const std::string& pattern) { return globMatches(pattern, text, kPathGlob); };
  if (std::any_of(deny_.begin(), deny_.end(), matches)) {
    return false;
  }
  if (std::any_of(allow_.begin(), allow_.end(), matches)) {
    return true;
  }
  std::lock_guard lock(runtimeLock_);
  return runtime_.contains(text);
}

void FileAccessScope::admit(const std::filesystem::path& path) {
  std::lock_guard lock(runtimeLock_);
  runtime_.insert(path.lexically_normal().string());
}

}  // namespace zemo
