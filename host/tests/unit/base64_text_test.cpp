#include "core/base64_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zemo {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Text, MatchesTheStandardVectors) {
  // RFC 4648's test vectors, then the bytes that use the last two letters, the high bit and zero.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {bytesOf(""), ""},
      {bytesOf("f"), "Zg=="},
      {bytesOf("fo"), "Zm8="},
      {bytesOf("foo"), "Zm9v"},
      {bytesOf("foob"), "Zm9vYg=="},
      {bytesOf("fooba"), "Zm9vYmE="},
      {bytesOf("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff, 0xbf}, "+/+/"},
      {{0xff, 0xfe, 0x00, 0x80}, "//4AgA=="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64Text(bytes), text);
  }
}

}  // namespace
}  // namespace zemo
