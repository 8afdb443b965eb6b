#pragma once

#include <string>
#include <string_view>

namespace zemo {

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is. The result may not be UTF-8.
std::string percentDecode(std::string_view text);
// Percent-decodes; malformed escapes stay as written, invalid UTF-8 becomes U+FFFD.
std::string percentDecodeLossy(std::string_view text);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);
// Encodes everything but unreserved characters (RFC 3986).
std::string percentEncode(std::string_view text);

}  // namespace zemo
