#pragma once

#include <filesystem>

namespace zemo {

// A Linux bundle is a folder holding the executable and this marker, a JSON object whose
// "executable" names the bundle's current executable (an update may rename it).
inline constexpr const char* kBundleMarkerFile = "bundle.json";

// The executable a restart starts: the one the bundle marker names, else the running one.
std::filesystem::path restartExecutable(const std::filesystem::path& running);

}  // namespace zemo
