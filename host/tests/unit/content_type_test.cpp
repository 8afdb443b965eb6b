/*
 * Runs a table of path and body pairs through assetContentType and compares the media type it
 * returns. Most rows use a body with no known signature, so the extension decides, and an unknown
 * or absent extension gives text/html. Others carry the opening bytes of a font or image format.
 */
#include "core/content_type.hpp"

#include <gtest/gtest.h>

namespace zemo {
namespace {

struct TypeCase {
  std::string path;
  std::string body;
  std::string expected;
};

class ContentTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypes, SniffsThenFallsBackToTheExtension) {
  const TypeCase& c = GetParam();
  // The span views the string's own bytes without copying, and its length comes from size(), so
  // NUL bytes inside a body count.
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size());
  EXPECT_EQ(assetContentType(c.path, bytes), c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentTypes,
    ::testing::Values(TypeCase{"a.css", "body{}", "text/css"}, TypeCase{"a.less", "x", "text/css"},
                      TypeCase{"a.csv", "1,2", "text/csv"}, TypeCase{"a.html", "<p>", "text/html"},
                      TypeCase{"a.ico", "xx", "image/vnd.microsoft.icon"},
                      TypeCase{"a.js", "x", "text/javascript"}, TypeCase{"a.mjs", "x", "text/javascript"},
                      TypeCase{"a.json", "{}", "application/json"},
                      TypeCase{"a.jsonld", "{}", "application/ld+json"}, TypeCase{"a.mp4", "x", "video/mp4"},
                      TypeCase{"a.bin", "x", "application/octet-stream"},
                      TypeCase{"a.rtf", "x", "application/rtf"}, TypeCase{"a.svg", "<svg/>", "image/svg+xml"},
                      TypeCase{"a.txt", "x", "text/plain"}, TypeCase{"a.unknown", "x", "text/html"},
                      TypeCase{"noextension", "x", "text/html"}, TypeCase{"A.JS", "x", "text/javascript"},
                      TypeCase{"font.woff2", std::string("wOF2\0\1", 6), "font/woff2"},
                      TypeCase{"font.woff", "wOFFxxxx", "font/woff"},
                      TypeCase{"image.png", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
                      TypeCase{"photo.jpg", "\xff\xd8\xff\xe0", "image/jpeg"},
                      TypeCase{"pic.webp", std::string("RIFF\0\0\0\0WEBPVP8", 15), "image/webp"},
                      TypeCase{"anim.gif", "GIF89a...", "image/gif"},
                      // An SVG is text: never sniffed, even if its bytes look like something else.
                      TypeCase{"odd.svg", "GIF89a", "image/svg+xml"}));

}  // namespace
}  // namespace zemo
