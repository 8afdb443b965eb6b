// Signatures made by Debian's minisign at test time, checked by the host's verifier.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/error_texts.hpp"
#include "updater_test_support.hpp"

namespace zemo {
namespace {

namespace utext = texts::updater;
using namespace testing;

// Expects valid, padded base64 in the standard alphabet. Decoded bytes are fewer than the
// characters, so a buffer of the text's size is enough and is then cut to the real length: "RWQ="
// has four characters and gives the two bytes "Ed".
std::string decode64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// Replaces line `index` of a signature file.
std::string withLine(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each round takes the text up to the next newline and moves `start` past it. Text after the
  // last newline is dropped, so a line has to end in one to be kept.
  for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(file.substr(start, end - start));
  }
  // `index` counts from 0 and must be below the number of lines, as the vector does not check it.
  lines[index] = line;
  std::string out;
  for (const auto& each : lines) {
    out += each + "\n";
  }
  return out;
}

// Steps over `index` newlines, then cuts up to the next one: for "a\nb\n" and index 1, `start`
// goes from 0 to 2 and the result is "b". The file must have that many lines, because npos + 1
// wraps to 0 and the search would begin again at the top.
std::string lineOf(const std::string& file, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    start = file.find('\n', start) + 1;
  }
  return file.substr(start, file.find('\n', start) - start);
}

// Tests verify with the "release" key; "other" only makes a well-formed signature from the wrong
// key. The package is written once and shared, so a test that needs changed bytes passes them to
// verify() and leaves the file alone.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    key_ = new MinisignKey(folder_->path(), "release");
    other_ = new MinisignKey(folder_->path(), "other");
    writeFile(package(), "ZEMO 2.1.2 package bytes\n");
  }
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete folder_;
  }
  static std::filesystem::path package() { return folder_->path() / "package.tar.gz"; }

  // Verifies the package (or other bytes) against a signature setting and the release key.
  static Result<void> verify(const std::string& signatureSetting,
                             const std::string& bytes = readFile(package()),
                             const std::string& keySetting = key_->pubkeySetting()) {
    // The key is read first, then the signature, and only then are the bytes checked. Each failure
    // is passed on unchanged, so the error text a test expects also tells which step refused.
    auto key = readPublicKeySetting(keySetting);
    if (!key) {
      return key.failure();
    }
    auto signature = readSignatureSetting(signatureSetting);
    if (!signature) {
      return signature.failure();
    }
    PackageBytes data = bytesOf(bytes);
    return verifyMinisign(data, *signature, *key);
  }

  static TempDir* folder_;
  static MinisignKey* key_;
  static MinisignKey* other_;
};
TempDir* Minisign::folder_ = nullptr;
MinisignKey* Minisign::key_ = nullptr;
MinisignKey* Minisign::other_ = nullptr;

TEST_F(Minisign, AcceptsTheHashedAndTheLegacyForm) {
  const auto hashed = verify(key_->sign(package()));
  EXPECT_TRUE(hashed) << hashed.error();
  const auto legacy = verify(key_->sign(package(), true));
  EXPECT_TRUE(legacy) << legacy.error();
  // Reading the algorithm back proves that the two calls to sign() made different kinds of
  // signature: a capital D for the hashed form, a small d for the legacy one.
  EXPECT_EQ(readSignatureSetting(key_->sign(package()))->algorithm, (std::array<char, 2>{'E', 'D'}));
  EXPECT_EQ(readSignatureSetting(key_->sign(package(), true))->algorithm, (std::array<char, 2>{'E', 'd'}));
}

TEST_F(Minisign, VerifiesPackagesSpreadOverSeveralBlocks) {
  // Two full blocks and 12345 bytes more, so the data needs a third block that is only partly
  // filled.
  std::string large(PackageBytes::kBlockSize * 2 + 12345, 'z');
  // Makes the second block differ from the first; with equal blocks, a mix-up in their order would
  // go unnoticed.
  large[PackageBytes::kBlockSize + 7] = 'a';
  writeFile(folder_->path() / "large.bin", large);
  for (bool legacy : {false, true}) {
    const auto signature = key_->sign(folder_->path() / "large.bin", legacy);
    EXPECT_TRUE(verify(signature, large)) << legacy;
    std::string tampered = large;
    // The second byte of the third block: one flipped bit turns 'z' into '{', which shows that the
    // last, partial block is verified too.
    tampered[PackageBytes::kBlockSize * 2 + 1] ^= 1;
    EXPECT_EQ(verify(signature, tampered).error(), utext::kVerificationFailed) << legacy;
  }
}

// `signature` receives the text of a good signature file and returns the setting to try. An empty
// `error` means that the verification must succeed.
struct TamperCase {
  std::string name;
  std::function<std::string(const std::string& signatureFile)> signature;  // the setting to verify with
  std::optional<std::string> bytes;                                        // none: the signed package
  std::string error;
};

TEST_F(Minisign, RefusesWhatWasTamperedWith) {
  const std::string file = key_->signatureFileText(package());
  const std::string legacyFile = key_->signatureFileText(package(), true);
  const std::string good = readFile(package());
  std::string flipped = good;
  // Flips the lowest bit of the fourth byte, so "ZEMO" becomes "ZEMN" and the length stays the
  // same.
  flipped[3] ^= 0x01;

  // The second line of the file starts with the two algorithm bytes. Changing only the second of
  // them keeps the length right, so the refusal is about the algorithm and not the encoding.
  std::string algorithmLine = decode64(lineOf(file, 1));
  algorithmLine[1] = 'X';
  // The bytes ff and fe occur nowhere in UTF-8, while the base64 around them is valid, so decoding
  // succeeds and the text check has to refuse.
  const std::string notUtf8 = base64("untrusted comment: \xff\xfe\n");

  // The global signature covers the trusted comment, so editing that fails; the untrusted comment
  // is covered by nothing and may change. To drop the global signature, rfind() starts at size -
  // 2, before the final newline, and finds the end of the third line, which is where the text is
  // cut. "RWQ=" holds the algorithm bytes and nothing else. In "not*base64" the offset 3 is that
  // of the star.
  const std::vector<TamperCase> cases{
      {"another key", [&](const std::string&) { return other_->sign(package()); }, std::nullopt,
       std::string(utext::kDifferentKey)},
      {"flipped package byte", [&](const std::string& f) { return base64(f); }, flipped,
       std::string(utext::kVerificationFailed)},
      {"flipped package byte, legacy", [&](const std::string&) { return base64(legacyFile); }, flipped,
       std::string(utext::kVerificationFailed)},
      {"empty package", [&](const std::string& f) { return base64(f); }, "",
       std::string(utext::kVerificationFailed)},
      {"edited trusted comment",
       [&](const std::string& f) {
         return base64(withLine(f, 2, "trusted comment: zemo test release 9.9.9"));
       },
       std::nullopt, std::string(utext::kVerificationFailed)},
      {"edited untrusted comment is fine",
       [&](const std::string& f) { return base64(withLine(f, 0, "untrusted comment: hi")); }, std::nullopt,
       ""},
      {"unknown algorithm",
       [&](const std::string& f) { return base64(withLine(f, 1, base64(algorithmLine))); }, std::nullopt,
       std::string(utext::kUnsupportedAlgorithm)},
      {"missing global signature",
       [&](const std::string& f) { return base64(f.substr(0, f.rfind('\n', f.size() - 2) + 1)); },
       std::nullopt, std::string(utext::kInvalidEncoding)},
      {"short signature line", [&](const std::string& f) { return base64(withLine(f, 1, "RWQ=")); },
       std::nullopt, std::string(utext::kInvalidEncoding)},
      {"not a signature file", [&](const std::string&) { return base64("hello"); }, std::nullopt,
       std::string(utext::kInvalidEncoding)},
      {"bad base64", [&](const std::string&) { return std::string("not*base64"); }, std::nullopt,
       utext::base64Failed("signature", 3)},
      {"bad UTF-8", [&](const std::string&) { return notUtf8; }, std::nullopt,
       utext::notUtf8("signature", notUtf8)},
  };
  for (const TamperCase& c : cases) {
    // Only a case without bytes falls back to the good package. The "empty package" case carries
    // an empty string, which counts as present and is verified as it is.
    const auto result = verify(c.signature(file), c.bytes.value_or(good));
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST_F(Minisign, ReadsTheKeySetting) {
  EXPECT_TRUE(readPublicKeySetting(key_->pubkeySetting()));
  EXPECT_EQ(readPublicKeySetting("%%%").error(), utext::base64Failed("public key", 0));
  EXPECT_EQ(readPublicKeySetting(base64("untrusted comment: x\n")).error(), utext::kInvalidEncoding);
  // c3 opens a two-byte UTF-8 character, but 28 is no continuation byte.
  const std::string bad = base64("\xc3\x28");
  EXPECT_EQ(readPublicKeySetting(bad).error(), utext::notUtf8("public key", bad));
  // The key of the shipped configuration reads.
  EXPECT_TRUE(
      readPublicKeySetting("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjk1N0I4RURFQjY0Qzk4MApSV1NBe"
                           "VdUcjdiaFh1ZXBFbWQvTVU5cFNuODMva0poRURUcFNWc1Iza2M3ZHF3akM1a2JKL0hXVgo="));
}

}  // namespace
}  // namespace zemo
