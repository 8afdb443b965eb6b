#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "core/main_thread.hpp"

namespace zemo::gtk {

// Posts into the default GLib main context; one idle source drains the queue so tasks keep their order.
class MainThreadQueue final : public MainThreadPoster {
 public:
  ~MainThreadQueue() override;
  void post(std::function<void()> task) override;
  // Runs what is still queued (at exit, on the main thread).
  void drain();

 private:
  static gboolean dispatch(gpointer self);

  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;
};

}  // namespace zemo::gtk
