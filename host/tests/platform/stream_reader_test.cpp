#include "platform/linux/stream_reader.hpp"

#include <gtest/gtest.h>

#include "platform/linux/glib_ownership.hpp"

// A request body that delivers its first bytes and then fails, as a body cut on the way does.
#define ZEMO_TYPE_CUT_STREAM (zemo_cut_stream_get_type())
G_DECLARE_FINAL_TYPE(ZemoCutStream, zemo_cut_stream, ZEMO, CUT_STREAM, GInputStream)

struct _ZemoCutStream {
  GInputStream parent;
  int reads;
};

G_DEFINE_TYPE(ZemoCutStream, zemo_cut_stream, G_TYPE_INPUT_STREAM)

static gssize cutRead(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* cut = ZEMO_CUT_STREAM(stream);
  if (cut->reads++ == 0 && count >= 3) {
    static_cast<guint8*>(buffer)[0] = '{';
    static_cast<guint8*>(buffer)[1] = '"';
    static_cast<guint8*>(buffer)[2] = 'a';
    return 3;
  }
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the body stream broke off");
  return -1;
}

static void zemo_cut_stream_class_init(ZemoCutStreamClass* type) {
  G_INPUT_STREAM_CLASS(type)->read_fn = cutRead;
}
static void zemo_cut_stream_init(ZemoCutStream* stream) { stream->reads = 0; }

namespace zemo::gtk {
namespace {

TEST(ReadWholeStream, AFailurePartWayFailsTheWholeBody) {
  auto stream = Ref<GInputStream>::adopt(G_INPUT_STREAM(g_object_new(ZEMO_TYPE_CUT_STREAM, nullptr)));
  const auto body = readWholeStream(stream.get());
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "the body stream broke off");
}

TEST(ReadWholeStream, ReadsEveryChunkToTheEnd) {
  // Larger than one read's buffer, so it takes several reads.
  std::string text(200 * 1024, 'x');
  text.back() = 'y';
  OwnedBytes bytes(g_bytes_new(text.data(), text.size()));
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto body = readWholeStream(stream.get());
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(std::string(body->begin(), body->end()), text);
  EXPECT_TRUE(readWholeStream(nullptr)->empty());
}

TEST(ReadWholeStream, TheSendersFigureOnlySizesTheBuffer) {
  const std::string text(100 * 1024 + 3, 'z');
  // Too small, exact, too large, and a figure no memory could hold: the stream's end decides each time.
  for (const std::size_t expected : {std::size_t{10}, text.size(), text.size() * 4, std::size_t{1} << 60}) {
    OwnedBytes bytes(g_bytes_new(text.data(), text.size()));
    auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto body = readWholeStream(stream.get(), expected);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->size(), text.size()) << expected;
  }
}

}  // namespace
}  // namespace zemo::gtk
