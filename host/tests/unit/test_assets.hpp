/*
 * Builds an asset table in memory from plain keys and contents, for tests that need assets. The
 * constructor compresses each content with Brotli, pairs it with its key and computes the perfect
 * hash over the keys; table() then makes a table from the stored parts.
 */
#pragma once

#include <brotli/encode.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/asset_table.hpp"
#include "core/perfect_hash.hpp"

namespace zemo::fixture {

// An in-memory asset table built the way the packer builds one.
class FixtureAssets {
 public:
  // Goes through a map, so the keys end up sorted and a key given twice counts once.
  FixtureAssets(std::initializer_list<std::pair<const std::string, std::string>> files)
      : FixtureAssets(std::map<std::string, std::string>(files)) {}
  explicit FixtureAssets(const std::map<std::string, std::string>& files) {
    for (const auto& [key, content] : files) {
      keys_.push_back(key);
      std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
      std::vector<std::uint8_t> out(size);
      // `size` goes in as the buffer's capacity and comes back as the compressed length, to which
      // the buffer is then cut.
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
      out.resize(size);
      bodies_.push_back(std::move(out));
    }
    // A second loop, because keys_ and bodies_ must have stopped growing: a later push_back could
    // move elements an asset may refer to.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      assets_.push_back(EmbeddedAsset{keys_[i], bodies_[i]});
    }
    // Needs the complete key list, since the displacements and slots depend on all keys together.
    buildPerfectHash(keys_, displacements_, slots_);
  }

  std::unique_ptr<EmbeddedAssetTable> table() const {
    return std::make_unique<EmbeddedAssetTable>(EmbeddedAssetIndex{assets_, displacements_, slots_});
  }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> bodies_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<std::uint32_t> displacements_;
  std::vector<std::int32_t> slots_;
};

}  // namespace zemo::fixture
