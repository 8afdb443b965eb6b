#pragma once

// Ownership of GLib, GObject, libsoup and WebKit handles: the one way platform code holds them.
//
//   Owned<T>  move-only; frees a thing owned once (gchar*, GError*, GBytes*, WebKitUserScript*, ...).
//   Ref<T>    ref-counting pointer to a GObject; copies take a reference, the last one drops it.
//             Ref<T>::adopt  takes over a transfer-full reference (the object must not be floating);
//             Ref<T>::retain takes a new reference on a transfer-none pointer;
//             Ref<T>::sink   takes a floating reference (new widgets, web views) with g_object_ref_sink.

#include <glib-object.h>
#include <glib.h>
#include <webkit/webkit.h>

#include <cstddef>
#include <string>
#include <utility>

namespace zemo::gtk {

// How one owned thing is released; one specialisation per type that Owned may hold.
template <typename T>
struct Release;

template <>
struct Release<gchar> {
  static void free(gchar* text) { g_free(text); }
};
template <>
struct Release<GError> {
  static void free(GError* error) { g_error_free(error); }
};
template <>
struct Release<GBytes> {
  static void free(GBytes* bytes) { g_bytes_unref(bytes); }
};
template <>
struct Release<GVariant> {
  static void free(GVariant* variant) { g_variant_unref(variant); }
};
template <>
struct Release<SoupMessageHeaders> {
  static void free(SoupMessageHeaders* headers) { soup_message_headers_unref(headers); }
};
template <>
struct Release<WebKitUserScript> {
  static void free(WebKitUserScript* script) { webkit_user_script_unref(script); }
};
template <>
struct Release<GMainLoop> {
  static void free(GMainLoop* loop) { g_main_loop_unref(loop); }
};
template <>
struct Release<WebKitUserStyleSheet> {
  static void free(WebKitUserStyleSheet* sheet) { webkit_user_style_sheet_unref(sheet); }
};

// Move-only owner of one T, released once by Release<T>.
template <typename T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* owned) noexcept : owned_(owned) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : owned_(std::exchange(other.owned_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.owned_, nullptr));
    }
    return *this;
  }

  void reset(T* owned = nullptr) noexcept {
    T* previous = std::exchange(owned_, owned);
    if (previous != nullptr) {
      Release<T>::free(previous);
    }
  }
  // Gives the thing away (to a call that takes ownership); this owner is empty afterwards.
  [[nodiscard]] T* release() noexcept { return std::exchange(owned_, nullptr); }
  // For out-parameters (`GError**`, `gchar**`): frees what is held, then lets the call fill it in.
  T** out() noexcept {
    reset();
    return &owned_;
  }
  T* get() const noexcept { return owned_; }
  T* operator->() const noexcept { return owned_; }
  explicit operator bool() const noexcept { return owned_ != nullptr; }

 private:
  T* owned_ = nullptr;
};

using OwnedText = Owned<gchar>;
using OwnedError = Owned<GError>;
using OwnedBytes = Owned<GBytes>;

// The message of a GError out-parameter, or a fixed text when the call left none.
inline std::string messageOf(const OwnedError& error) {
  return error ? std::string(error->message) : std::string("unknown error");
}

// Copies a gchar* the caller owns into a std::string and frees it (jsc_value_to_string, g_strdup...).
inline std::string takeText(gchar* text) {
  OwnedText owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

// One reference to a GObject (or anything derived from one).
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT(*-explicit-*)

  // A transfer-full reference that is not floating (g_object_new of a plain GObject, *_new of most types).
  static Ref adopt(T* object) {
    if (object != nullptr && g_object_is_floating(object)) {
      g_critical("zemo: adopting a floating reference; use Ref::sink");
      g_object_ref_sink(object);
    }
    return Ref(object);
  }
  // A transfer-none pointer: this Ref takes a reference of its own.
  static Ref retain(T* object) {
    return Ref(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }
  // A new floating object (a GInitiallyUnowned such as a GtkWidget or a WebKitWebView): sink the floating
  // reference into this Ref, so the object stays alive until the Ref goes, whoever else holds it.
  static Ref sink(T* object) {
    return Ref(object != nullptr ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
  }

  ~Ref() { reset(); }
  Ref(const Ref& other)
      : object_(other.object_ != nullptr ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  Ref& operator=(const Ref& other) {
    Ref copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    Ref moved(std::move(other));
    std::swap(object_, moved.object_);
    return *this;
  }

  void reset() noexcept {
    if (object_ != nullptr) {
      g_object_unref(std::exchange(object_, nullptr));
    }
  }
  // Hands the reference to a call that takes ownership (transfer full); this Ref is empty afterwards.
  [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  friend bool operator==(const Ref& left, const Ref& right) noexcept { return left.object_ == right.object_; }

 private:
  explicit Ref(T* object) noexcept : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace zemo::gtk
