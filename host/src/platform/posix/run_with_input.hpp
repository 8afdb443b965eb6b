#pragma once

#include "core/program_runner.hpp"

namespace zemo {

// The ProgramRunner of this system: posix_spawnp, the input through a socket (a reader that stops early
// costs no SIGPIPE), standard output inherited, no other descriptor passed on.
Result<ProgramOutcome> runWithInput(const std::vector<std::string>& argv,
                                    const std::vector<std::span<const std::uint8_t>>& input);

}  // namespace zemo
