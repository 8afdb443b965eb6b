#pragma once

#include <string>
#include <string_view>

#include "core/asset_table.hpp"
#include "core/result.hpp"

namespace zemo {

// The front-end build writes its content-security policy beside its pages (and into them as a meta
// element); the asset scheme sends the same text as a header with every answer.
inline constexpr std::string_view kPagePolicyAsset = "/content-security-policy.txt";

// The policy text of the table, surrounding white space removed; empty when the table holds none. Fails
// when the text cannot be a header value (a line break would end the header and start another).
Result<std::string> pagePolicyOf(const EmbeddedAssetTable& table);

}  // namespace zemo
