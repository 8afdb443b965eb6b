/*
 * Encodes bytes as base64, three at a time, with a separate step for the one or two left over.
 */
#include "core/base64_text.hpp"

namespace zemo {

std::string base64Text(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Four bytes give (4 + 2) / 3 * 4 = 8 characters. Filling with '=' up front means the padding
  // never has to be written.
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  std::size_t in = 0;
  std::size_t out = 0;
  for (; in + 3 <= bytes.size(); in += 3, out += 4) {
    const std::uint32_t group =
        (std::uint32_t{bytes[in]} << 16) | (std::uint32_t{bytes[in + 1]} << 8) | bytes[in + 2];
    text[out] = kAlphabet[(group >> 18) & 63];
    text[out + 1] = kAlphabet[(group >> 12) & 63];
    text[out + 2] = kAlphabet[(group >> 6) & 63];
    text[out + 3] = kAlphabet[group & 63];
  }
  const std::size_t left = bytes.size() - in;
  if (left > 0) {
    // The missing bytes count as zero bits: a lone 0x4D gives "TQ" and keeps two '='.
    const std::uint32_t group =
        (std::uint32_t{bytes[in]} << 16) | (left == 2 ? std::uint32_t{bytes[in + 1]} << 8 : 0U);
    text[out] = kAlphabet[(group >> 18) & 63];
    text[out + 1] = kAlphabet[(group >> 12) & 63];
    if (left == 2) {
      text[out + 2] = kAlphabet[(group >> 6) & 63];
    }
  }
  return text;
}

}  // namespace zemo
