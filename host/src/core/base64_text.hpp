#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zemo {

// Standard base64 (RFC 4648, with padding) of any bytes.
std::string base64Text(std::span<const std::uint8_t> bytes);

}  // namespace zemo
