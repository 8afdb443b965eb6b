#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemo {

// Hash-and-displace over assetHash: keys[i] ends up in slots[...] == i (see EmbeddedAssetIndex).
// Returns false only if no displacement fits a bucket (practically never).
bool buildPerfectHash(const std::vector<std::string>& keys, std::vector<std::uint32_t>& displacements,
                      std::vector<std::int32_t>& slots);

}  // namespace zemo
