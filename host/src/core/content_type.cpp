/*
 * Picks the content type for an asset from its leading bytes and, failing that, from its
 * extension. assetContentType is the entry that combines the two: it tries sniffBinaryType against
 * the signature table, then falls back to contentTypeForExtension. SVG skips the sniffing. The
 * returned views point at string literals, so they stay valid for the whole run.
 */
#include "core/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace zemo {
namespace {

// A signature matches when its bytes stand exactly at the offset. The bytes are sv literals
// because some contain zero bytes, where a plain C string would end early.
struct Magic {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// Signatures from the WHATWG MIME Sniffing standard and the formats' own specifications.
constexpr std::array kMagic{
    Magic{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Magic{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Magic{0, "GIF87a"sv, "image/gif"},
    Magic{0, "GIF89a"sv, "image/gif"},
    Magic{8, "WEBP"sv, "image/webp"},
    Magic{0, "BM"sv, "image/bmp"},
    Magic{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Magic{0, "wOFF"sv, "font/woff"},
    Magic{0, "wOF2"sv, "font/woff2"},
    Magic{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    Magic{0, "OTTO"sv, "font/otf"},
    Magic{0, "%PDF-"sv, "application/pdf"},
    Magic{0, "PK\x03\x04"sv, "application/zip"},
    Magic{0, "\x1f\x8b\x08"sv, "application/gzip"},
    Magic{0, "\x00\x61\x73\x6d"sv, "application/wasm"},
    Magic{4, "ftypisom"sv, "video/mp4"},
    Magic{4, "ftypmp42"sv, "video/mp4"},
    Magic{0, "OggS"sv, "audio/ogg"},
    Magic{0, "ID3"sv, "audio/mpeg"},
};

// "img/Logo.SVG" gives "svg", and a path without a dot gives an empty text. The last dot of the
// whole path counts, so "v1.2/readme" gives "2/readme", which matches no known extension.
std::string lowerExtension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  std::string extension(path.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

std::optional<std::string_view> sniffBinaryType(std::span<const std::uint8_t> body) {
  for (const Magic& magic : kMagic) {
    // Keeps the comparison inside the body. A body too short for one signature may still match a
    // shorter one further on.
    if (body.size() < magic.offset + magic.bytes.size()) {
      continue;
    }
    // char may be signed, so a signature byte such as 0x89 could compare as negative; the cast
    // makes both sides unsigned.
    bool same = std::equal(
        magic.bytes.begin(), magic.bytes.end(), body.begin() + static_cast<long>(magic.offset),
        [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
    if (same) {
      // RIFF....WEBP: the container must say RIFF too.
      if (magic.type == "image/webp" && !std::equal(body.begin(), body.begin() + 4, "RIFF")) {
        // The first four bytes can be read without another check, because this signature already
        // needed twelve. Other RIFF-less data goes on to the remaining signatures.
        continue;
      }
      return magic.type;
    }
  }
  return std::nullopt;
}

// An unknown or missing extension counts as HTML, so a path such as "/settings" is served as a
// page.
std::string_view contentTypeForExtension(std::string_view path) {
  const std::string extension = lowerExtension(path);
  if (extension == "css" || extension == "less" || extension == "sass" || extension == "styl") {
    return "text/css";
  }
  if (extension == "csv") {
    return "text/csv";
  }
  if (extension == "html") {
    return "text/html";
  }
  if (extension == "ico") {
    return "image/vnd.microsoft.icon";
  }
  if (extension == "js" || extension == "mjs") {
    return "text/javascript";
  }
  if (extension == "json") {
    return "application/json";
  }
  if (extension == "jsonld") {
    return "application/ld+json";
  }
  if (extension == "mp4") {
    return "video/mp4";
  }
  if (extension == "bin") {
    return "application/octet-stream";
  }
  if (extension == "rtf") {
    return "application/rtf";
  }
  if (extension == "svg") {
    return "image/svg+xml";
  }
  if (extension == "txt") {
    return "text/plain";
  }
  return "text/html";
}

std::string_view assetContentType(std::string_view path, std::span<const std::uint8_t> body) {
  // An SVG is named by its extension alone, whatever bytes it starts with.
  if (lowerExtension(path) != "svg") {
    if (auto sniffed = sniffBinaryType(body); sniffed && *sniffed != "text/plain") {
      return *sniffed;
    }
  }
  return contentTypeForExtension(path);
}

}  // namespace zemo
