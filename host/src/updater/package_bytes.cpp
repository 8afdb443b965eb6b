/*
 * Stores a package in memory as a list of fixed-capacity blocks. Appending fills the last block
 * and opens another when it is full, so stored bytes stay where they are. Readers walk the blocks
 * in order, or ask for one contiguous piece, which replaces the list with a single joined block.
 */
#include "updater/package_bytes.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace zemo {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

// Rounds up: 5 MiB becomes 6 MiB, while 4 MiB stays as it is.
std::size_t roundedToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

std::uint8_t* allocateBlock(std::size_t capacity) {
  if (capacity < kHugePage) {
    return static_cast<std::uint8_t*>(::operator new(std::max<std::size_t>(capacity, 1)));
  }
  // Whole huge pages, aligned to them, so the system may back the block with them.
  void* memory = ::operator new (roundedToHugePages(capacity), std::align_val_t{kHugePage});
  (void)::madvise(memory, roundedToHugePages(capacity), MADV_HUGEPAGE);  // advice: else ordinary pages
  return static_cast<std::uint8_t*>(memory);
}

}  // namespace

PackageBlock::PackageBlock(std::size_t capacity)
    : memory_(allocateBlock(capacity), Release{capacity}), capacity_(capacity) {}

void PackageBlock::Release::operator()(std::uint8_t* memory) const {
  // Must mirror the choice in allocateBlock: memory from the aligned operator new has to go back
  // through the aligned delete.
  if (capacity < kHugePage) {
    ::operator delete(memory);
  } else {
    ::operator delete (memory, std::align_val_t{kHugePage});
  }
}

std::size_t PackageBlock::append(std::span<const std::uint8_t> bytes) {
  // A full block takes 0 bytes; the caller continues with what is left.
  const std::size_t take = std::min(bytes.size(), capacity_ - size_);
  if (take > 0) {
    std::memcpy(memory_.get() + size_, bytes.data(), take);
    size_ += take;
  }
  return take;
}

void PackageBytes::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // A new block has room, so each round consumes something and the loop ends. 5 MiB fill one
    // block and 1 MiB of a second.
    if (blocks_.empty() || blocks_.back().full()) {
      blocks_.emplace_back(kBlockSize);
    }
    const std::size_t taken = blocks_.back().append(bytes);
    bytes = bytes.subspan(taken);
    size_ += taken;
  }
}

void PackageBytes::forEachBlock(const std::function<void(std::span<const std::uint8_t>)>& visit) const {
  for (const auto& block : blocks_) {
    visit({block.data(), block.size()});
  }
}

std::span<const std::uint8_t> PackageBytes::contiguous() {
  if (blocks_.empty()) {
    return {};
  }
  if (blocks_.size() > 1) {
    // Sized to the exact total, so the joined block ends up full and a later append opens a new
    // one.
    PackageBlock joined(static_cast<std::size_t>(size_));
    for (auto& block : blocks_) {
      joined.append({block.data(), block.size()});
      const PackageBlock copied = std::move(block);  // freed as soon as it is copied
    }
    blocks_.clear();
    blocks_.push_back(std::move(joined));
  }
  return {blocks_.front().data(), blocks_.front().size()};
}

}  // namespace zemo
