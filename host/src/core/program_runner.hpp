#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace zemo {

// How a program started and waited for ended.
struct ProgramOutcome {
  int exitStatus = -1;      // its exit status; 128 + the signal when a signal ended it
  std::string errorOutput;  // what it wrote on its standard error (at most 64 KiB)
};

// Runs a program (argv[0], looked up on PATH when it names no folder) with these bytes on its standard
// input, and waits for it to end. Fails, with the system's text, only when it cannot be started.
using ProgramRunner = std::function<Result<ProgramOutcome>(
    const std::vector<std::string>& argv, const std::vector<std::span<const std::uint8_t>>& input)>;

}  // namespace zemo
