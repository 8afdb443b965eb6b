/*
 * Finds the policy asset, decompresses it, trims its ends and accepts only printable ASCII; a
 * missing asset is a success with empty text, unlike an unreadable one.
 */
#include "core/page_policy.hpp"

#include <algorithm>

#include "core/error_texts.hpp"

namespace zemo {

Result<std::string> pagePolicyOf(const EmbeddedAssetTable& table) {
  const EmbeddedAsset* asset = table.find(kPagePolicyAsset);
  if (asset == nullptr) {
    return std::string();
  }
  auto body = brotliDecompress(asset->body);
  if (!body) {
    return fail(std::string(texts::kPagePolicyUnreadable));
  }
  std::string text(body->begin(), body->end());
  const auto visible = [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), visible));
  // base() of the reverse search points just past the last visible character.
  text.erase(std::find_if(text.rbegin(), text.rend(), visible).base(), text.end());
  const bool headerSafe = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Inner tabs fail here too: 0x09 is below 0x20.
    return byte >= 0x20 && byte < 0x7F;
  });
  if (!headerSafe) {
    return fail(std::string(texts::kPagePolicyUnreadable));
  }
  return text;
}

}  // namespace zemo
