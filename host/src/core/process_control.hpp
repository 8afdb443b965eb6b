#pragma once

namespace zemo {

// The host's restart sequence, offered to process.restart.
// requestRestart() only schedules: the command answers null first, then the main loop writes the window
// geometry, offers every service Exit, starts the current executable again with the same arguments and
// exits with status 0. Callable from any thread.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual void requestRestart() = 0;
  // Ends the event loop normally (status 0), as Quit does.
  virtual void requestExit() = 0;
  // Ends the page's web process and starts the page again in a new one, so nothing the old one held (a
  // password, keys, decrypted records) stays in memory. Only schedules, like requestRestart.
  virtual void requestPageRestart() = 0;
};

}  // namespace zemo
