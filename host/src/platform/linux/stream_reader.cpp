#include "platform/linux/stream_reader.hpp"

#include <algorithm>
#include <array>

#include "platform/linux/glib_ownership.hpp"

namespace zemo::gtk {

namespace {
// The sender's figure is not trusted with more than this much room up front (reserved, not touched).
constexpr std::size_t kMostReservedUpFront = std::size_t{256} * 1024 * 1024;
}  // namespace

Result<std::vector<std::uint8_t>> readWholeStream(GInputStream* stream, std::size_t expectedSize) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) {
    return bytes;
  }
  // Without room up front a 10 MB body is copied again at every doubling of the buffer.
  bytes.reserve(std::min(expectedSize, kMostReservedUpFront));
  std::array<std::uint8_t, std::size_t{64} * 1024> buffer{};
  while (true) {
    OwnedError error;
    // A single read may return less than is left; only 0 marks the end.
    const gssize read = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, error.out());
    if (read < 0) {
      return fail(messageOf(error));
    }
    if (read == 0) {
      return bytes;
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + read);
  }
}

}  // namespace zemo::gtk
