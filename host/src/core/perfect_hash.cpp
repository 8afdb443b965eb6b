/*
 * Builds a two-level hash table: seed 0 sorts the keys into small buckets, then each bucket gets a
 * seed of its own that sends its keys to unused slots. A filled slot holds the key's index and a
 * free one holds -1. Both output vectors are overwritten, and a false return leaves them partly
 * filled.
 */
#include "core/perfect_hash.hpp"

#include <algorithm>

#include "core/asset_hash.hpp"

namespace zemo {

// Buckets by assetHash(key, 0); each bucket, largest first, takes the first displacement that puts all
// its keys into free slots.
bool buildPerfectHash(const std::vector<std::string>& keys, std::vector<std::uint32_t>& displacements,
                      std::vector<std::int32_t>& slots) {
  const std::size_t n = keys.size();
  const std::size_t bucketCount = std::max<std::size_t>(1, n / 4 + 1);
  // The spare slots make fitting easier: 10 keys give 3 buckets and 13 slots.
  const std::size_t slotCount = std::max<std::size_t>(1, n + n / 4 + 1);
  std::vector<std::vector<std::size_t>> buckets(bucketCount);
  for (std::size_t i = 0; i < n; ++i) {
    buckets[assetHash(keys[i], 0) % bucketCount].push_back(i);
  }
  std::vector<std::size_t> order(bucketCount);
  for (std::size_t i = 0; i < bucketCount; ++i) {
    order[i] = i;
  }
  // Large buckets need several free slots at once, so they go while the table is emptiest.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  displacements.assign(bucketCount, 0);
  slots.assign(slotCount, -1);
  for (std::size_t bucket : order) {
    if (buckets[bucket].empty()) {
      continue;
    }
    bool placed = false;
    for (std::uint32_t d = 1; d < 10'000'000 && !placed; ++d) {
      std::vector<std::size_t> taken;
      bool fits = true;
      for (std::size_t index : buckets[bucket]) {
        std::size_t slot = assetHash(keys[index], d) % slotCount;
        // taken catches two keys of this bucket meeting in one slot, which slots cannot show yet.
        // Equal keys meet under every d, so duplicates end in false.
        if (slots[slot] != -1 || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
          fits = false;
          break;
        }
        taken.push_back(slot);
      }
      if (!fits) {
        continue;
      }
      for (std::size_t k = 0; k < taken.size(); ++k) {
        slots[taken[k]] = static_cast<std::int32_t>(buckets[bucket][k]);
      }
      displacements[bucket] = d;
      placed = true;
    }
    if (!placed) {
      return false;
    }
  }
  return true;
}

}  // namespace zemo
