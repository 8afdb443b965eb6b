#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zemo {

// An immutable byte buffer that copies share: a large request body goes from the transport to the command
// that keeps it (a write finishing on a worker) without being copied on the way.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::vector<std::uint8_t> bytes)  // NOLINT(*-explicit-*)
      : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

  const std::vector<std::uint8_t>& bytes() const { return bytes_ ? *bytes_ : empty(); }
  std::size_t size() const { return bytes().size(); }
  auto begin() const { return bytes().begin(); }
  auto end() const { return bytes().end(); }

 private:
  static const std::vector<std::uint8_t>& empty() {
    static const std::vector<std::uint8_t> none;
    return none;
  }
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

}  // namespace zemo
