/*
 * Runs a function on a thread of its own whose stack size the caller picks, and blocks until it
 * returns.
 */
#include "platform/posix/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace zemo {

Result<void> runOnThreadWithStack(const std::string& name, std::size_t stackBytes,
                                  std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return fail(std::strerror(error));
  }
  // A size the system refuses, such as one below its minimum, skips the creation and is reported
  // after the attributes are destroyed.
  int error = pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          (*static_cast<std::function<void()>*>(data))();
          return nullptr;
        },
        &body);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return fail(std::strerror(error));
  }
  // Linux names are at most 15 characters.
  pthread_setname_np(thread, name.substr(0, 15).c_str());
  // The thread uses body through a pointer to this call's parameter, so returning before the join
  // would leave it dangling.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace zemo
