/*
 * Feeds queued byte spans to one BLAKE2b state on a worker thread, in the order they were added.
 * The lock covers the queue and the end flag but not the hash state, which belongs to the worker
 * until finish() has joined it.
 */
#include "updater/package_hasher.hpp"

namespace zemo {

PackageHasher::PackageHasher() {
  (void)sodium_init();  // chooses the fastest implementation; safe to call again
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
  worker_ = std::thread([this] { run(); });
}

PackageHasher::~PackageHasher() {
  {
    std::lock_guard guard(lock_);
    ending_ = true;
    // Spans not yet begun are dropped, so the join below waits at most for the one being hashed.
    waiting_.clear();
  }
  wake_.notify_one();
  if (worker_.joinable()) {
    worker_.join();
  }
}

void PackageHasher::add(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  {
    std::lock_guard guard(lock_);
    waiting_.push_back(bytes);
  }
  wake_.notify_one();
}

void PackageHasher::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return ending_ || !waiting_.empty(); });
    // The wait ends with an empty queue only once the end is flagged, so finish() still gets all
    // queued spans hashed first.
    if (waiting_.empty()) {
      return;
    }
    const auto bytes = waiting_.front();
    waiting_.pop_front();
    guard.unlock();
    crypto_generichash_update(&state_, bytes.data(), bytes.size());
    guard.lock();
  }
}

PackageDigest PackageHasher::finish() {
  {
    std::lock_guard guard(lock_);
    ending_ = true;
  }
  wake_.notify_one();
  worker_.join();
  PackageDigest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

}  // namespace zemo
