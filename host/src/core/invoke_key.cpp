/*
 * Turns fresh random bytes into a text key and wipes the raw copy before returning.
 */
#include "core/invoke_key.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "core/error_texts.hpp"
#include "core/z85.hpp"

namespace zemo {

Result<std::string> generateInvokeKey() {
  // sodium_init returns 1 when already initialised, so only negatives fail.
  if (sodium_init() < 0) {
    return fail(std::string(texts::kRandomSourceUnavailable));
  }
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  auto key = z85Encode(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

}  // namespace zemo
