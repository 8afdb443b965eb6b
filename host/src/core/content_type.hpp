#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zemo {

// Well-known binary formats recognised from their leading bytes.
std::optional<std::string_view> sniffBinaryType(std::span<const std::uint8_t> body);
// By the text after the path's last ".".
std::string_view contentTypeForExtension(std::string_view path);
// Sniffing first (except for SVG, which is text), then the extension.
std::string_view assetContentType(std::string_view path, std::span<const std::uint8_t> body);

}  // namespace zemo
