#include "commands/file_scope.hpp"

#include <algorithm>
#include <string_view>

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

// Paths reach the scope canonical, so the folders must be too: a home reached through a link (/home ->
// /var/home) would otherwise shut the application out of its own data.
std::filesystem::path canonicalFolder(const std::filesystem::path& folder) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(folder, error);
  return error ? folder.lexically_normal() : canonical;
}

std::string expandVariable(const std::string& pattern, std::string_view variable,
                           const std::filesystem::path& folder) {
  if (pattern.rfind(variable, 0) != 0) {
    return pattern;
  }
  return escapeGlob(canonicalFolder(folder).string()) + pattern.substr(variable.size());
}

}  // namespace

ScopeFolders scopeFoldersFor(const SystemEnvironment& environment, const std::string& identifier) {
  return ScopeFolders{resolveDirectory(DirectoryKind::AppData, environment, identifier).value_or(""),
                      resolveDirectory(DirectoryKind::AppConfig, environment, identifier).value_or("")};
}

std::string expandScopePattern(const std::string& pattern, const ScopeFolders& folders) {
  return expandVariable(expandVariable(pattern, "$APPDATA", folders.appData), "$APPCONFIG",
                        folders.appConfig);
}

FileAccessScope::FileAccessScope(const ScopeEntries& entries, const ScopeFolders& folders) {
  for (const auto& pattern : entries.allow) {
    allow_.push_back(expandScopePattern(pattern, folders));
  }
  for (const auto& pattern : entries.deny) {
    deny_.push_back(expandScopePattern(pattern, folders));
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
