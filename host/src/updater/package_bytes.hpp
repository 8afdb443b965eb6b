#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zemo {

// Memory for package blocks, in huge pages where the system offers them: a block then costs two page
// faults, not a thousand (the faults of memory growing as the package arrived slowed the download).
void* allocatePackageBlock(std::size_t bytes);
void releasePackageBlock(void* memory, std::size_t bytes);

template <typename T>
struct PackageBlockAllocator {
  using value_type = T;
  PackageBlockAllocator() = default;
  template <typename U>
  PackageBlockAllocator(const PackageBlockAllocator<U>& /*other*/) {}
  T* allocate(std::size_t count) { return static_cast<T*>(allocatePackageBlock(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t count) { releasePackageBlock(memory, count * sizeof(T)); }
  bool operator==(const PackageBlockAllocator& /*other*/) const { return true; }
};

// A downloaded package, kept in memory once: appended in blocks, so growing never copies what is
// already there (a growing vector would hold the package twice for a moment).
class PackageBytes {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{4} * 1024 * 1024;
  using Block = std::vector<std::uint8_t, PackageBlockAllocator<std::uint8_t>>;

  void append(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  [[nodiscard]] const std::vector<Block>& blocks() const { return blocks_; }
  // Visits the bytes in order, block by block.
  void forEachBlock(const std::function<void(std::span<const std::uint8_t>)>& visit) const;
  // All bytes in one piece (the legacy signature form signs them directly): the blocks are joined into
  // one, each freed as soon as it is copied.
  std::span<const std::uint8_t> contiguous();

 private:
  std::vector<Block> blocks_;
  std::uint64_t size_ = 0;
};

}  // namespace zemo
