#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zemo {

// What directory resolution reads from the running system; tests hand in a controlled one.
class SystemEnvironment {
 public:
  virtual ~SystemEnvironment() = default;
  virtual std::optional<std::string> variable(std::string_view name) const = 0;
  // The home folder from the user database, asked only when HOME is unset or empty.
  virtual std::optional<std::string> accountHome() const = 0;
  virtual std::optional<std::string> readText(const std::filesystem::path& file) const = 0;
  virtual std::optional<std::filesystem::path> executablePath() const = 0;
};

// The real one: platform/posix/process_environment.hpp.

}  // namespace zemo
