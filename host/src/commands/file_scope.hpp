#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/system_environment.hpp"
#include "core/permission_table.hpp"

namespace zemo {

// Which paths the files commands may touch. Paths reach it canonical.
class FileScope {
 public:
  virtual ~FileScope() = default;
  virtual bool allows(const std::filesystem::path& canonical) const = 0;
  // Adds one path for the rest of the run (a file picked in the save dialog).
  virtual void admit(const std::filesystem::path& path) = 0;
};

// Folders the scope patterns may name as "$APPDATA", "$APPCONFIG" and "$DATADIR". An empty folder is
// unknown: the patterns that name it are dropped rather than left to match from the root.
struct ScopeFolders {
  std::filesystem::path appData;
  std::filesystem::path appConfig;
  std::filesystem::path dataDir;  // the --data-dir option; empty when it was not given
};

// The `files` global scope (glob patterns, leading-dot rule) plus the run-time scope of paths the user
// picked in the save dialog.
class FileAccessScope final : public FileScope {
 public:
  FileAccessScope(const ScopeEntries& entries, const ScopeFolders& folders);

  bool allows(const std::filesystem::path& canonical) const override;
  void admit(const std::filesystem::path& path) override;

  const std::vector<std::string>& allowPatterns() const { return allow_; }

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
  mutable std::mutex runtimeLock_;
  std::set<std::string> runtime_;
};

// The folders paths.resolveDirectory names AppData and AppConfig, so the page's own data is always admitted,
// and the data folder the command line names, if any.
ScopeFolders scopeFoldersFor(const SystemEnvironment& environment, const std::string& identifier,
                             const std::optional<std::string>& dataDir = std::nullopt);

// Replaces "$APPDATA"/"$APPCONFIG"/"$DATADIR" at the start of a pattern by the folder, canonical and
// glob-escaped; nothing when the pattern names a folder that is unknown.
std::optional<std::string> expandScopePattern(const std::string& pattern, const ScopeFolders& folders);

}  // namespace zemo
