#include "platform/linux/stream_reader.hpp"

#include <array>

#include "platform/linux/glib_ownership.hpp"

namespace zemo::gtk {

Result<std::vector<std::uint8_t>> readWholeStream(GInputStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) {
    return bytes;
  }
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
