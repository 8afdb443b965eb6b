#pragma once

#include <string>

namespace zemo {

// 16 bytes from the system's secure random source, Z85-encoded (20 characters). Throws when the
// random source cannot be initialised.
std::string generateInvokeKey();

}  // namespace zemo
