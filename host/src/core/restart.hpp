#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zemo {

// A Linux bundle is a folder holding the executable and this marker, a JSON object whose
// "executable" names the bundle's current executable (an update may rename it).
inline constexpr const char* kBundleMarkerFile = "bundle.json";

// The executable a restart starts: the one the bundle marker names, else the running one.
std::filesystem::path restartExecutable(const std::filesystem::path& running);

// Starts path with these arguments (program name excluded) as a detached new process.
// Returns an error text on failure.
std::optional<std::string> spawnExecutable(const std::filesystem::path& path,
                                           const std::vector<std::string>& arguments);

// /proc/self/exe, read once at start-up (it names a deleted file once an update replaced it).
std::optional<std::filesystem::path> readRunningExecutable();

}  // namespace zemo
