// The digest taken while a package arrives is the digest of the whole package, and a download given up
// half-way stops the hashing thread cleanly.
#include <gtest/gtest.h>

#include <string>

#include "updater/package_hasher.hpp"

namespace zemo {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text, std::size_t from, std::size_t length) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()) + from, length};
}

TEST(PackageHasher, TheDigestOfThePiecesIsTheDigestOfTheWhole) {
  std::string package(9 * 1024 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) {
    package[i] = static_cast<char>(i * 131 % 251);
  }
  PackageDigest whole{};
  crypto_generichash(whole.data(), whole.size(), reinterpret_cast<const unsigned char*>(package.data()),
                     package.size(), nullptr, 0);
  PackageHasher hasher;
  const std::size_t piece = 4 * 1024 * 1024;
  for (std::size_t from = 0; from < package.size(); from += piece) {
    hasher.add(bytesOf(package, from, std::min(piece, package.size() - from)));
  }
  hasher.add({});
  EXPECT_EQ(hasher.finish(), whole);

  PackageHasher empty;
  PackageDigest nothing{};
  crypto_generichash(nothing.data(), nothing.size(), nullptr, 0, nullptr, 0);
  EXPECT_EQ(empty.finish(), nothing);
}

TEST(PackageHasher, AnAbandonedDownloadStopsTheHashing) {
  const std::string package(32 * 1024 * 1024, 'x');
  for (int attempt = 0; attempt < 20; ++attempt) {
    PackageHasher hasher;
    hasher.add(bytesOf(package, 0, package.size() / 2));
    hasher.add(bytesOf(package, package.size() / 2, package.size() / 2));
  }  // each one goes without finish(), its bytes still alive
}

}  // namespace
}  // namespace zemo
