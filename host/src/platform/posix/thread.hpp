#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace zemo {

// Runs body on a new thread with the given stack size and name and waits for it to end. Fails (with
// the system's text) only when the thread cannot be started; body's own failures are body's to report.
Result<void> runOnThreadWithStack(const std::string& name, std::size_t stackBytes,
                                  std::function<void()> body);

}  // namespace zemo
