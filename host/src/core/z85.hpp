#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace zemo {

// ZeroMQ Z85 (RFC 32/Z85): four bytes, big-endian, into five characters. The length must be a multiple of 4.
Result<std::string> z85Encode(std::span<const std::uint8_t> bytes);

}  // namespace zemo
