#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.hpp"

namespace zemo::gtk {

// Every byte of a stream, to its end. A read that fails part-way fails the whole: what arrived so far is
// not handed on as if it were complete. Blocking; main thread for WebKit's request bodies.
// `expectedSize` (what the sender said it sent) only sizes the buffer up front; the stream's end decides.
Result<std::vector<std::uint8_t>> readWholeStream(GInputStream* stream, std::size_t expectedSize = 0);

}  // namespace zemo::gtk
