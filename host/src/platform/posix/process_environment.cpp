/*
 * Answers questions about the running process from the system itself, with an empty optional
 * wherever the answer cannot be had, so callers learn that it failed but not why.
 */
#include "platform/posix/process_environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/process.hpp"

namespace zemo {

std::optional<std::string> ProcessEnvironment::variable(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  // A variable that is set but empty yields an empty string, not an empty optional.
  return std::string(value);
}

std::optional<std::string> ProcessEnvironment::accountHome() const {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no figure, hence the fixed fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error for getpwuid_r: it returns 0 and leaves found null.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<std::string> ProcessEnvironment::readText(const std::filesystem::path& file) const {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return std::nullopt;
  }
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

std::optional<std::filesystem::path> ProcessEnvironment::executablePath() const {
  auto running = runningExecutable();
  if (!running) {
    return std::nullopt;
  }
  return *running;
}

}  // namespace zemo
