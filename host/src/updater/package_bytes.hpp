#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zemo {

// A downloaded package, kept in memory once: appended in blocks, so growing never copies what is
// already there (a growing vector would hold the package twice for a moment).
class PackageBytes {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{4} * 1024 * 1024;

  void append(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  [[nodiscard]] const std::vector<std::vector<std::uint8_t>>& blocks() const { return blocks_; }
  // Visits the bytes in order, block by block.
  void forEachBlock(const std::function<void(std::span<const std::uint8_t>)>& visit) const;
  // All bytes in one piece (the legacy signature form signs them directly): the blocks are joined into
  // one, each freed as soon as it is copied.
  std::span<const std::uint8_t> contiguous();

 private:
  std::vector<std::vector<std::uint8_t>> blocks_;
  std::uint64_t size_ = 0;
};

}  // namespace zemo
