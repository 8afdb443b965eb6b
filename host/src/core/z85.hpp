#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zemo {

// ZeroMQ Z85 (RFC 32/Z85): four bytes, big-endian, into five characters. The length must be a multiple of 4.
std::optional<std::string> z85Encode(std::span<const std::uint8_t> bytes);

}  // namespace zemo
