#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace zemo::testing {

// Root may write anywhere, so a test of what a user may not write runs its work as "nobody" when the
// tests run as root (as CI does), in a child process; otherwise here. `work` answers a text (a failure
// text, or "" for success), which comes back through a pipe. Everything `work` touches must be readable
// by others.
inline std::string asUnprivileged(const std::function<std::string()>& work) {
  if (::geteuid() != 0) {
    return work();
  }
  constexpr uid_t kNobody = 65534;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(3);
    }
    const std::string text = work();
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t count = ::write(pipeEnds[1], text.data() + written, text.size() - written);
      if (count <= 0) {
        ::_exit(4);
      }
      written += static_cast<std::size_t>(count);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t count = 0; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(WIFEXITED(status) && WEXITSTATUS(status) == 3
                                 ? "could not become the user nobody"
                                 : "the unprivileged child failed");
  }
  return text;
}

}  // namespace zemo::testing
