#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zemo {

// Reads an RFC 3339 time ("2024-05-01T12:30:00.25+02:00"; "t", "z" and a blank separator accepted) and
// writes it back in one canonical form: "T", seconds, the fraction as given, "Z" for a zero offset.
// The failure text is the reason ("invalid month", "premature end of input", ...).
Result<std::string> normalizeRfc3339(std::string_view text);

}  // namespace zemo
