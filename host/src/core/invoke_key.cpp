#include "core/invoke_key.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/z85.hpp"

namespace zemo {

std::string generateInvokeKey() {
  if (sodium_init() < 0) {
    throw std::runtime_error("the secure random source is unavailable");
  }
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  auto key = z85Encode(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key.value();
}

}  // namespace zemo
