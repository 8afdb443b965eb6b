#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "commands/file_scope.hpp"

namespace zemo::testing {

// The every-path pattern with its leading-dot rule, plus the paths admitted at run time.
class FakeFileScope final : public FileScope {
 public:
  bool allows(const std::filesystem::path& canonical) const override {
    std::lock_guard lock(mutex_);
    if (admitted_.count(canonical) > 0) {
      return true;
    }
    for (const auto& component : canonical) {
      if (component.string().size() > 1 && component.string().front() == '.') {
        return false;
      }
    }
    return true;
  }
  void admit(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    admitted_.insert(path);
  }
  std::set<std::filesystem::path> admitted() const {
    std::lock_guard lock(mutex_);
    return admitted_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> admitted_;
};

// A fresh folder below /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zemo-cmd-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    path_ = std::filesystem::canonical(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& child) const { return (path_ / child).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

inline mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace zemo::testing
