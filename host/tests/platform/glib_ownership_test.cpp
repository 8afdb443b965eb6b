/*
 * Checks the ownership wrappers for GLib data by watching when the wrapped thing is really
 * released. For Owned, a GBytes with a counting free function shows how often the release ran; for
 * Ref, the object's reference count and a weak notification show who still holds it. The inner
 * blocks matter: the wrappers end there, and the checks after them see the result.
 */
#include "platform/linux/glib_ownership.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace zemo::gtk {
namespace {

// Counts how often g_free-style releases ran, through a GBytes whose free function records it.
struct FreeCounter {
  int freed = 0;
};

// The counter must outlive the bytes, as the release writes to it. The data is a literal, so there
// is nothing to free.
GBytes* countedBytes(FreeCounter& counter) {
  return g_bytes_new_with_free_func(
      "x", 1, [](gpointer data) { static_cast<FreeCounter*>(data)->freed++; }, &counter);
}

TEST(Owned, ReleasesExactlyOnceAcrossMoves) {
  FreeCounter counter;
  {
    OwnedBytes first(countedBytes(counter));
    OwnedBytes second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from must be empty
    OwnedBytes third;
    third = std::move(second);
    // Two moves so far, by construction and by assignment, and neither may release anything.
    EXPECT_EQ(counter.freed, 0);
  }
  EXPECT_EQ(counter.freed, 1);
}

TEST(Owned, ReleaseHandsOwnershipAway) {
  FreeCounter counter;
  GBytes* raw = nullptr;
  {
    OwnedBytes bytes(countedBytes(counter));
    raw = bytes.release();
  }
  EXPECT_EQ(counter.freed, 0);
  // After release() the wrapper no longer unrefs, so the test has to.
  g_bytes_unref(raw);
  EXPECT_EQ(counter.freed, 1);
}

TEST(Owned, OutParameterReceivesAnErrorAndFreesAnEarlierOne) {
  OwnedError error;
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "first");
  // GLib does not overwrite an error that is already set, so "second" arrives only if out()
  // empties the holder first.
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "second");
  EXPECT_EQ(messageOf(error), "second");
  EXPECT_EQ(messageOf(OwnedError()), "unknown error");
  EXPECT_EQ(takeText(g_strdup("copied")), "copied");
  EXPECT_EQ(takeText(nullptr), "");
}

// Shared by two tests, so each resets it before use.
bool finalized = false;
void noteFinalized(gpointer, GObject*) { finalized = true; }

TEST(Ref, CopiesShareOneObjectUntilTheLastGoes) {
  finalized = false;
  GObject* raw = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(raw, noteFinalized, nullptr);
  {
    auto first = Ref<GObject>::adopt(raw);
    Ref<GObject> copy = first;
    // adopt takes over the reference from g_object_new, leaving the count at 1; the copy makes it
    // 2.
    EXPECT_EQ(raw->ref_count, 2U);
    first.reset();
    EXPECT_FALSE(finalized);
    Ref<GObject> moved = std::move(copy);
    EXPECT_EQ(raw->ref_count, 1U);
  }
  EXPECT_TRUE(finalized);
}

TEST(Ref, RetainTakesAReferenceOfItsOwn) {
  GObject* raw = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  {
    auto retained = Ref<GObject>::retain(raw);
    EXPECT_EQ(raw->ref_count, 2U);
  }
  EXPECT_EQ(raw->ref_count, 1U);
  g_object_unref(raw);
}

TEST(Ref, SinkOwnsAFloatingObject) {
  finalized = false;
  GObject* floating = static_cast<GObject*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
  ASSERT_TRUE(g_object_is_floating(floating));
  g_object_weak_ref(floating, noteFinalized, nullptr);
  {
    auto sunk = Ref<GObject>::sink(floating);
    EXPECT_FALSE(g_object_is_floating(sunk.get()));
    // Sinking turns the floating reference into an owned one, so the count stays 1.
    EXPECT_EQ(sunk.get()->ref_count, 1U);
  }
  EXPECT_TRUE(finalized);
}

}  // namespace
}  // namespace zemo::gtk
