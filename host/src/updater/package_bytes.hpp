#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zemo {

// One piece of a package: a fixed capacity, filled by plain copies. Its memory comes in huge pages where
// the system offers them, so a block costs two page faults, not a thousand (the faults of memory growing
// as the package arrived slowed the download).
class PackageBlock {
 public:
  explicit PackageBlock(std::size_t capacity);

  // Copies as much of `bytes` as still fits; the count copied.
  std::size_t append(std::span<const std::uint8_t> bytes);
  [[nodiscard]] const std::uint8_t* data() const { return memory_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool full() const { return size_ == capacity_; }
  [[nodiscard]] const std::uint8_t* begin() const { return data(); }
  [[nodiscard]] const std::uint8_t* end() const { return data() + size_; }

 private:
  struct Release {
    std::size_t capacity = 0;
    void operator()(std::uint8_t* memory) const;
  };
  std::unique_ptr<std::uint8_t[], Release> memory_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// A downloaded package, kept in memory once: appended in blocks, so growing never copies what is
// already there (a growing vector would hold the package twice for a moment).
class PackageBytes {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{4} * 1024 * 1024;

  void append(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  [[nodiscard]] const std::vector<PackageBlock>& blocks() const { return blocks_; }
  // Visits the bytes in order, block by block.
  void forEachBlock(const std::function<void(std::span<const std::uint8_t>)>& visit) const;
  // All bytes in one piece (the legacy signature form signs them directly): the blocks are joined into
  // one, each freed as soon as it is copied.
  std::span<const std::uint8_t> contiguous();

 private:
  std::vector<PackageBlock> blocks_;
  std::uint64_t size_ = 0;
};

}  // namespace zemo
