/*
 * Starts a program, feeds it the input blocks in order and collects what it writes to standard
 * error, then waits for it to end. One poll loop serves both directions, because finishing one
 * before the other could leave the two processes waiting on each other. Each side's descriptor is
 * closed when its work is done, and the loop ends when both are closed. The input blocks are only
 * viewed, so their bytes must stay valid until the call returns.
 */
#include "platform/posix/run_with_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/unique_fd.hpp"

extern char** environ;

namespace zemo {
namespace {

// Bounds what is kept, not what is read: the rest is still drained, so the program does not block
// on a full pipe.
constexpr std::size_t kErrorOutputLimit = std::size_t{64} * 1024;

// Keeps the init result, so that destroy runs only on actions that were really initialised.
class SpawnActions {
 public:
  SpawnActions() : status_(::posix_spawn_file_actions_init(&actions_)) {}
  ~SpawnActions() {
    if (status_ == 0) {
      ::posix_spawn_file_actions_destroy(&actions_);
    }
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  // 0, or the error of the first step that could not be recorded.
  [[nodiscard]] int status() const { return status_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int status_;
};

}  // namespace

Result<ProgramOutcome> runWithInput(const std::vector<std::string>& argv,
                                    const std::vector<std::span<const std::uint8_t>>& input) {
  if (argv.empty()) {
    return fail(std::strerror(EINVAL));
  }
  int inputEnds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputEnds) != 0) {
    return fail(std::strerror(errno));
  }
  UniqueFd inputOurs(inputEnds[0]);
  UniqueFd inputTheirs(inputEnds[1]);
  int errorEnds[2];
  if (::pipe2(errorEnds, O_CLOEXEC) != 0) {
    return fail(std::strerror(errno));
  }
  UniqueFd errorOurs(errorEnds[0]);
  UniqueFd errorTheirs(errorEnds[1]);

  SpawnActions actions;
  // A step left out would hand the program this process's own input or descriptors.
  int actionError = actions.status();
  if (actionError == 0) {
    actionError = ::posix_spawn_file_actions_adddup2(actions.get(), inputTheirs.get(), STDIN_FILENO);
  }
  if (actionError == 0) {
    actionError = ::posix_spawn_file_actions_adddup2(actions.get(), errorTheirs.get(), STDERR_FILENO);
  }
  if (actionError == 0) {
    // Must come after both dup2 steps: it closes everything from descriptor 3 up in the child,
    // including the ends they copy from.
    actionError = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  }
  if (actionError != 0) {
    return fail(std::strerror(actionError));
  }
  std::vector<std::string> argvText = argv;
  std::vector<char*> arguments;
  arguments.reserve(argvText.size() + 1);
  for (auto& text : argvText) {
    arguments.push_back(text.data());
  }
  arguments.push_back(nullptr);
  pid_t child = 0;
  if (const int error =
          ::posix_spawnp(&child, arguments[0], actions.get(), nullptr, arguments.data(), environ);
      error != 0) {
    return fail(std::strerror(error));
  }
  // Our copies of the child's ends must go: while errorTheirs stays open here, reading errorOurs
  // never reaches its end, and the loop below would not finish.
  inputTheirs.reset();
  errorTheirs.reset();

  ProgramOutcome outcome;
  std::size_t block = 0;
  std::size_t offset = 0;
  // Moves to the next block with unsent bytes. With blocks of 3, 0 and 2 bytes, offset 3 in block
  // 0 leads past the empty block 1 to block 2, offset 0.
  const auto skipEmpty = [&] {
    while (block < input.size() && offset >= input[block].size()) {
      ++block;
      offset = 0;
    }
  };
  skipEmpty();
  if (block >= input.size()) {
    inputOurs.reset();
  }
  int pollError = 0;
  while (inputOurs || errorOurs) {
    // poll ignores an entry whose descriptor is -1, so a finished side simply drops out.
    pollfd watched[2] = {{inputOurs ? inputOurs.get() : -1, POLLOUT, 0},
                         {errorOurs ? errorOurs.get() : -1, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The program would wait for input that never comes, and this process for the program: it gets the
      // end of its input, and the run fails.
      pollError = errno;
      inputOurs.reset();
      errorOurs.reset();
      break;
    }
    if (inputOurs && (watched[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const auto& bytes = input[block];
      // MSG_DONTWAIT keeps a large block from stalling here while the program waits for its error
      // output to be read; a partial send only advances offset.
      const ssize_t sent =
          ::send(inputOurs.get(), bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        offset += static_cast<std::size_t>(sent);
        skipEmpty();
      }
      // All sent, or the program stopped reading: it sees the end of its input.
      if (block >= input.size() || (sent < 0 && errno != EAGAIN && errno != EINTR)) {
        inputOurs.reset();
      }
    }
    if (errorOurs && (watched[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      char buffer[4096];
      const ssize_t count = ::read(errorOurs.get(), buffer, sizeof buffer);
      if (count > 0) {
        if (outcome.errorOutput.size() < kErrorOutputLimit) {
          outcome.errorOutput.append(buffer, std::min(static_cast<std::size_t>(count),
                                                      kErrorOutputLimit - outcome.errorOutput.size()));
        }
      } else if (count == 0 || errno != EINTR) {
        errorOurs.reset();
      }
    }
  }
  int status = 0;
  // Reached after a poll failure too, so the child is reaped before the error is returned.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(std::strerror(errno));
    }
  }
  if (pollError != 0) {
    return fail(std::strerror(pollError));
  }
  // An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace zemo
