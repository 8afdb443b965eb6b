#pragma once

#include <glib-object.h>

#include <utility>

namespace zemo::gtk {

// Owns one reference to a GObject. Adopt a transfer-full pointer with adopt(); take a new reference
// on a transfer-none pointer with retain().
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr retain(T* object) {
    return GObjectPtr(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }
  ~GObjectPtr() { reset(); }
  GObjectPtr(const GObjectPtr& other)
      : object_(other.object_ != nullptr ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  GObjectPtr& operator=(const GObjectPtr& other) {
    GObjectPtr copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  void reset() {
    if (object_ != nullptr) {
      g_object_unref(std::exchange(object_, nullptr));
    }
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Frees a GError on scope exit.
struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() { g_clear_error(&error); }
  GError** out() { return &error; }
  const char* message() const { return error != nullptr ? error->message : "unknown error"; }
};

}  // namespace zemo::gtk
