#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zemo {

// An atomic replace (core/atomic_file.hpp) writes next to its target under ".<name>.<suffix>.tmp" (no second
// dot before a name that is hidden already) and renames it over the target; a write cut short (a kill, a
// power cut) leaves the temporary behind. The suffix is kTemporarySuffixLength lower-case hexadecimal digits.
// One naming for the writer and the start-up clean-up, which must never touch a file the writer could not
// have made.
inline constexpr std::size_t kTemporarySuffixLength = 12;

std::string temporaryFileName(std::string_view target, std::string_view suffix);

// True only for a name temporaryFileName could have produced for a non-empty target.
bool isTemporaryFileName(std::string_view name);

}  // namespace zemo
