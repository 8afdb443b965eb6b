#include "updater/package_bytes.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace zemo {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;
}  // namespace

void* allocatePackageBlock(std::size_t bytes) {
  if (bytes < kHugePage) {
    return ::operator new(bytes);
  }
  // Whole huge pages, aligned to them, so the system may back the block with them.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = ::operator new (rounded, std::align_val_t{kHugePage});
  (void)::madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: without it, ordinary pages
  return memory;
}

void releasePackageBlock(void* memory, std::size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(memory);
  } else {
    ::operator delete (memory, std::align_val_t{kHugePage});
  }
}

void PackageBytes::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlockSize);
    }
    Block& block = blocks_.back();
    const std::size_t take = std::min(bytes.size(), kBlockSize - block.size());
    block.insert(block.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    size_ += take;
  }
}

void PackageBytes::forEachBlock(const std::function<void(std::span<const std::uint8_t>)>& visit) const {
  for (const auto& block : blocks_) {
    visit(block);
  }
}

std::span<const std::uint8_t> PackageBytes::contiguous() {
  if (blocks_.empty()) {
    return {};
  }
  if (blocks_.size() > 1) {
    Block joined;
    joined.reserve(size_);
    for (auto& block : blocks_) {
      joined.insert(joined.end(), block.begin(), block.end());
      Block().swap(block);
    }
    blocks_.clear();
    blocks_.push_back(std::move(joined));
  }
  return blocks_.front();
}

}  // namespace zemo
