/*
 * Reads minisign public keys and signatures and checks a package against them. The setting readers
 * undo an outer base64 layer and pass the text to the file readers, which split it into lines and
 * decode the base64 lines inside to fixed-size fields. verifyMinisign then compares key ids,
 * checks the package signature over the digest or the bytes, and finally checks the global
 * signature. Success needs all of these steps.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/error_texts.hpp"
#include "core/url_text.hpp"

namespace zemo {
namespace {

namespace utext = texts::updater;

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The function-local static runs sodium_init once, even when several threads arrive together;
// functions here call this before their first libsodium call.
void initSodium() {
  static const int ready = sodium_init();
  (void)ready;
}

// Standard base64 with padding; blanks and line breaks around and inside are skipped.
// nullopt with the offset of the first bad symbol.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t& badOffset) {
  initSodium();
  // Four symbols give three bytes, and the extra 3 cover an incomplete last group: 56 symbols
  // reserve 45 bytes, cut to the decoded 42 below.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  const int status = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                                       &end, sodium_base64_VARIANT_ORIGINAL);
  // Given an end pointer, libsodium may report success after stopping at a foreign symbol, so the
  // text counts as decoded only if the end was reached.
  if (status != 0 || end != text.data() + text.size()) {
    badOffset = end != nullptr ? static_cast<std::size_t>(end - text.data()) : 0;
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

bool validUtf8(std::string_view bytes) { return sanitizeUtf8(bytes) == bytes; }

// Lines without their "\r\n" or "\n"; a last empty line (the file's final newline) is dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // Without a further newline `end` is npos and substr takes the rest. "a\r\nb\n" gives "a" and
    // "b", but "a\n\n" gives "a" and an empty line, which counts in the readers' line checks. The
    // results are views into `text`.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out.push_back(line);
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return out;
}

// A base64 line holding exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decodeLine(std::string_view line, std::size_t size) {
  std::size_t bad = 0;
  auto bytes = decodeBase64(line, bad);
  // The exact size lets the file readers copy from fixed offsets without further bounds checks.
  if (!bytes || bytes->size() != size) {
    return std::nullopt;
  }
  return bytes;
}

Result<std::string> decodeSetting(std::string_view base64Text, std::string_view what, std::string_view file) {
  std::size_t bad = 0;
  auto bytes = decodeBase64(base64Text, bad);
  if (!bytes) {
    return fail(utext::base64Failed(what, bad));
  }
  std::string text(bytes->begin(), bytes->end());
  if (!validUtf8(text)) {
    return fail(utext::notUtf8(file, base64Text));
  }
  return text;
}

}  // namespace

Result<MinisignPublicKey> readPublicKeyFile(std::string_view text) {
  const auto all = lines(text);
  // The line count is tested first, so both indexes exist when they are used.
  if (all.size() != 2 || all[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
    return fail(std::string(utext::kInvalidEncoding));
  }
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
  auto bytes = decodeLine(all[1], 42);
  if (!bytes) {
    return fail(std::string(utext::kInvalidEncoding));
  }
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return fail(std::string(utext::kUnsupportedAlgorithm));
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.keyId.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> readSignatureFile(std::string_view text) {
  const auto all = lines(text);
  // Four lines: untrusted comment, signature, trusted comment, global signature. The text of the
  // untrusted comment is neither kept nor verified.
  if (all.size() != 4 || all[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      all[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return fail(std::string(utext::kInvalidEncoding));
  }
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The algorithm is stored
  // unchecked here; verifyMinisign judges it.
  auto line = decodeLine(all[1], 74);
  auto global = decodeLine(all[3], 64);
  if (!line || !global) {
    return fail(std::string(utext::kInvalidEncoding));
  }
  MinisignSignature signature;
  const std::uint8_t* bytes = line->data();
  signature.algorithm = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1])};
  std::copy_n(bytes + 2, 8, signature.keyId.begin());
  std::copy_n(bytes + 10, 64, signature.signature.begin());
  // Kept byte for byte after the prefix, since the global signature is computed over exactly this
  // text.
  signature.trustedComment = std::string(all[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), 64, signature.globalSignature.begin());
  return signature;
}

Result<MinisignPublicKey> readPublicKeySetting(std::string_view base64Text) {
  auto text = decodeSetting(base64Text, "public key", "public key");
  if (!text) {
    return text.failure();
  }
  return readPublicKeyFile(*text);
}

Result<MinisignSignature> readSignatureSetting(std::string_view base64Text) {
  auto text = decodeSetting(base64Text, "signature", "signature");
  if (!text) {
    return text.failure();
  }
  return readSignatureFile(*text);
}

Result<void> verifyMinisign(PackageBytes& bytes, const MinisignSignature& signature,
                            const MinisignPublicKey& key, const std::optional<PackageDigest>& digest) {
  initSodium();
  // Comparing ids first gives a signature from another key its own message instead of a general
  // verification failure.
  if (signature.keyId != key.keyId) {
    return fail(std::string(utext::kDifferentKey));
  }
  const bool hashed = signature.algorithm == std::array<char, 2>{'E', 'D'};
  const bool legacy = signature.algorithm == std::array<char, 2>{'E', 'd'};
  if (!hashed && !legacy) {
    return fail(std::string(utext::kUnsupportedAlgorithm));
  }
  int status = 0;
  if (hashed) {
    PackageDigest taken{};
    // Taken as given, without comparing it to `bytes`: the caller must pass the digest of this
    // very package.
    if (digest) {
      taken = *digest;
    } else {
      crypto_generichash_state state;
      crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
      // Hashing block by block gives the same digest as one pass over joined bytes, so the package
      // need not be joined.
      bytes.forEachBlock([&state](std::span<const std::uint8_t> block) {
        crypto_generichash_update(&state, block.data(), block.size());
      });
      crypto_generichash_final(&state, taken.data(), taken.size());
    }
    status =
        crypto_sign_verify_detached(signature.signature.data(), taken.data(), taken.size(), key.key.data());
  } else {
    // Joining may rearrange the blocks, which is why `bytes` is not const.
    const auto whole = bytes.contiguous();
    status =
        crypto_sign_verify_detached(signature.signature.data(), whole.data(), whole.size(), key.key.data());
  }
  if (status != 0) {
    return fail(std::string(utext::kVerificationFailed));
  }
  // The global signature covers the signature and the trusted comment, so neither can be edited.
  std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
  // The order is part of what was signed: 64 signature bytes, then the comment without its prefix.
  // A 20-byte comment makes 84 bytes.
  covered.insert(covered.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), covered.data(), covered.size(),
                                  key.key.data()) != 0) {
    return fail(std::string(utext::kVerificationFailed));
  }
  return {};
}

}  // namespace zemo
