#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <vector>

#include "core/result.hpp"

namespace zemo::gtk {

// Every byte of a stream, to its end. A read that fails part-way fails the whole: what arrived so far is
// not handed on as if it were complete. Blocking; main thread for WebKit's request bodies.
Result<std::vector<std::uint8_t>> readWholeStream(GInputStream* stream);

}  // namespace zemo::gtk
