#pragma once

#include <cstdint>
#include <string_view>

namespace zemo {

// Seeded FNV-1a; shared by the asset packer (build time) and the lookup (run time), so both must agree.
constexpr std::uint64_t assetHash(std::string_view key, std::uint64_t seed) {
  std::uint64_t hash = 14695981039346656037ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (char c : key) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ULL;
  }
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ULL;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace zemo
