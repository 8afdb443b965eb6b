/*
 * Reads each four-byte group as one 32-bit number and writes it as five base-85 digits; other
 * lengths are refused, not padded, and empty input gives empty text.
 */
#include "core/z85.hpp"

#include <string_view>

namespace zemo {
namespace {
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

Result<std::string> z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return fail("z85 needs a multiple of 4 bytes");
  }
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char block[5];
    // The lowest digit comes first, so the block fills from its end: bytes 0, 0, 0, 86 make 86,
    // which gives "00011".
    for (int digit = 4; digit >= 0; --digit) {
      block[digit] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(block, 5);
  }
  return text;
}

}  // namespace zemo
