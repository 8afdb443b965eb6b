#pragma once

#include <string>

#include "core/result.hpp"

namespace zemo {

// 16 bytes from the system's secure random source, Z85-encoded (20 characters). Fails when the random
// source cannot be initialised.
Result<std::string> generateInvokeKey();

}  // namespace zemo
