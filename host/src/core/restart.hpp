#pragma once

#include <filesystem>

#include "core/bundle_description.hpp"

namespace zemo {

// The executable a restart starts: the one the bundle description names (core/bundle_description.hpp),
// else the running one.
std::filesystem::path restartExecutable(const std::filesystem::path& running);

}  // namespace zemo
