#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "updater/package_bytes.hpp"
#include "updater/package_hasher.hpp"

namespace zemo {

// A minisign public key (Ed25519), read from the key file's text.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: the signature line, the trusted comment and its global signature.
struct MinisignSignature {
  // "ED": signs the BLAKE2b-512 digest of the file; "Ed" (legacy): signs the bytes themselves.
  std::array<char, 2> algorithm{};
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};
};

// The settings carry base64 of the whole file; these decode it, check it is UTF-8 and read the file.
Result<MinisignPublicKey> readPublicKeySetting(std::string_view base64Text);
Result<MinisignSignature> readSignatureSetting(std::string_view base64Text);

// The file texts themselves.
Result<MinisignPublicKey> readPublicKeyFile(std::string_view text);
Result<MinisignSignature> readSignatureFile(std::string_view text);

// Checks the signature of the bytes and the global signature of the trusted comment. `digest`, when
// given, is the bytes' BLAKE2b-512 digest, already taken (the hashed form then reads no byte again).
Result<void> verifyMinisign(PackageBytes& bytes, const MinisignSignature& signature,
                            const MinisignPublicKey& key,
                            const std::optional<PackageDigest>& digest = std::nullopt);

}  // namespace zemo
