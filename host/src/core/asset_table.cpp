/*
 * Finds embedded files by key with two hash computations and unpacks their brotli bodies. The
 * lookup must use the same hash and modulo steps as the packer that laid out the index.
 */
#include "core/asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

#include "core/asset_hash.hpp"

namespace zemo {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
  // Also keeps the two modulo operations below from dividing by zero.
  if (index_.slots.empty() || index_.displacements.empty()) {
    return nullptr;
  }
  std::uint64_t bucket = assetHash(key, 0) % index_.displacements.size();
  std::uint64_t slot = assetHash(key, index_.displacements[bucket]) % index_.slots.size();
  std::int32_t position = index_.slots[slot];
  if (position < 0 || static_cast<std::size_t>(position) >= index_.assets.size()) {
    return nullptr;
  }
  const EmbeddedAsset& asset = index_.assets[static_cast<std::size_t>(position)];
  // A key that was never packed can still land on an occupied slot, so only this comparison tells
  // a hit from a miss.
  return asset.key == key ? &asset : nullptr;
}

Result<std::vector<std::uint8_t>> brotliDecompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) {
    return fail("brotli: no decoder");
  }
  std::vector<std::uint8_t> output;
  std::size_t availableIn = compressed.size();
  const std::uint8_t* nextIn = compressed.data();
  std::uint8_t buffer[64 * 1024];
  while (true) {
    std::size_t availableOut = sizeof(buffer);
    std::uint8_t* nextOut = buffer;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    // Appended before the result is examined, because the last chunk arrives together with the
    // success code.
    output.insert(output.end(), buffer, nextOut);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      return output;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      continue;
    }
    // A request for more input ends here too: the whole stream was supplied at the start, so it
    // must have been cut.
    return fail("brotli: corrupt or cut stream");
  }
}

}  // namespace zemo
