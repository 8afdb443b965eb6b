#pragma once

#include "commands/system_environment.hpp"

namespace zemo {

// The environment of this process: its variables, the user database, files, /proc/self/exe.
class ProcessEnvironment final : public SystemEnvironment {
 public:
  std::optional<std::string> variable(std::string_view name) const override;
  std::optional<std::string> accountHome() const override;
  std::optional<std::string> readText(const std::filesystem::path& file) const override;
  std::optional<std::filesystem::path> executablePath() const override;
};

}  // namespace zemo
