#include "updater/package_bytes.hpp"

#include <algorithm>

namespace zemo {

void PackageBytes::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlockSize);
    }
    std::vector<std::uint8_t>& block = blocks_.back();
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
    std::vector<std::uint8_t> joined;
    joined.reserve(size_);
    for (auto& block : blocks_) {
      joined.insert(joined.end(), block.begin(), block.end());
      std::vector<std::uint8_t>().swap(block);
    }
    blocks_.clear();
    blocks_.push_back(std::move(joined));
  }
  return blocks_.front();
}

}  // namespace zemo
