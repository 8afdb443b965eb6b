#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "commands/file_scope.hpp"
#include "core/unique_fd.hpp"

namespace zemo::testing {

using zemo::UniqueFd;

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

// Runs check in a child process that has dropped root for the "nobody" account, so that file modes mean
// what they mean to a user; the child's answer is its exit status. nullopt: this process cannot switch.
inline std::optional<bool> asNobody(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(77);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 77) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 0;
}

inline mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace zemo::testing
