#pragma once

#include <sodium.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>

namespace zemo {

using PackageDigest = std::array<std::uint8_t, 64>;  // BLAKE2b-512

// Takes a package's BLAKE2b-512 digest on a thread of its own while the package still arrives, so the
// hashed signature form costs next to nothing once the download ends.
class PackageHasher {
 public:
  PackageHasher();
  ~PackageHasher();
  PackageHasher(const PackageHasher&) = delete;
  PackageHasher& operator=(const PackageHasher&) = delete;

  // The next bytes of the package; they stay where they are, unchanged, until finish() returns.
  void add(std::span<const std::uint8_t> bytes);
  // The digest of everything added; call once, after the last add.
  PackageDigest finish();

 private:
  void run();

  crypto_generichash_state state_{};
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::span<const std::uint8_t>> waiting_;
  bool ending_ = false;
  std::thread worker_;
};

}  // namespace zemo
