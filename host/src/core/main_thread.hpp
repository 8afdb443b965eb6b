#pragma once

#include <functional>

namespace zemo {

// Hands work to the main thread's event loop. Callable from any thread; tasks run in posting order.
class MainThreadPoster {
 public:
  virtual ~MainThreadPoster() = default;
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace zemo
