#pragma once

#include <filesystem>

namespace zemo {

struct FileScope {
  virtual ~FileScope() = default;
  virtual bool allows(const std::filesystem::path& canonical) const = 0;
  virtual void admit(const std::filesystem::path& path) = 0;
};

}  // namespace zemo
