#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zemo {

struct EmbeddedAsset {
  std::string_view key;                // absolute path, "/index.html"
  std::span<const std::uint8_t> body;  // brotli stream
};

// Layout written by the asset packer: a hash-and-displace perfect hash. A key's bucket is
// assetHash(key, 0) % displacements.size(); its slot is assetHash(key, displacement) % slots.size().
struct EmbeddedAssetIndex {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::uint32_t> displacements;
  std::span<const std::int32_t> slots;  // index into assets, -1 for an empty slot
};

// The front end's files, compressed, compiled into the executable. Constant-time lookup, bodies
// decompressed on every request.
class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(EmbeddedAssetIndex index) : index_(index) {}

  const EmbeddedAsset* find(std::string_view key) const;
  std::size_t size() const { return index_.assets.size(); }

 private:
  EmbeddedAssetIndex index_;
};

// Brotli decoding; fails for a corrupt or cut stream.
Result<std::vector<std::uint8_t>> brotliDecompress(std::span<const std::uint8_t> compressed);

// Provided by the generated table linked into each executable (the front end, or a test fixture).
EmbeddedAssetIndex embeddedAssetIndex();

}  // namespace zemo
