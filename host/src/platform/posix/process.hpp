#pragma once

// Process-level calls of the operating system: which executable runs, and starting another one.

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace zemo {

// The running executable (/proc/self/exe). Read once, on the first call, which the process entry makes at
// start: once an update has replaced the file, the link names a deleted one.
Result<std::filesystem::path> runningExecutable();

// Starts path with these arguments (program name excluded) as a new process that this one does not wait
// for. The failure text is the system's.
Result<void> startProcess(const std::filesystem::path& path, const std::vector<std::string>& arguments);

}  // namespace zemo
