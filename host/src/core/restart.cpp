#include "core/restart.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

extern char** environ;

namespace zemo {

std::filesystem::path restartExecutable(const std::filesystem::path& running) {
  const std::filesystem::path folder = running.parent_path();
  std::ifstream marker(folder / kBundleMarkerFile);
  if (!marker) {
    return running;
  }
  auto value = nlohmann::json::parse(marker, nullptr, false);
  if (value.is_discarded() || !value.is_object() || !value.contains("executable") ||
      !value["executable"].is_string()) {
    return running;
  }
  const std::string name = value["executable"].get<std::string>();
  // A plain file name inside the bundle folder, nothing else.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return running;
  }
  return folder / name;
}

std::optional<std::string> spawnExecutable(const std::filesystem::path& path,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> argvText;
  argvText.push_back(path.string());
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argvText) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  int status = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (status != 0) {
    return std::string(std::strerror(status));
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> readRunningExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace zemo
