/*
 * Reports the path of this program and starts others by path. The path is resolved once and handed
 * out as a copy on each call.
 */
#include "platform/posix/process.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "core/error_texts.hpp"

namespace zemo {

Result<std::filesystem::path> runningExecutable() {
  // The first result is kept either way: if the first call fails, later calls fail too without
  // another try.
  static const Result<std::filesystem::path> running = []() -> Result<std::filesystem::path> {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
      return fail(std::string(texts::kRunningExecutableUnknown));
    }
    return path;
  }();
  return running;
}

Result<void> startProcess(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> argvText;
  argvText.push_back(path.string());
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (auto& text : argvText) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so the text comes from status, not errno. The
  // argv pointers lead into argvText, which must stay unchanged until here.
  const int status = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (status != 0) {
    return fail(std::strerror(status));
  }
  return {};
}

}  // namespace zemo
