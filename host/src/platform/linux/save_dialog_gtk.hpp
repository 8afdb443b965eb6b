#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "commands/save_dialog.hpp"

namespace zemo {

// The save panel as a GtkFileChooserNative (GTK 4.8 has no GtkFileDialog), modal to the calling window.
class GtkSaveDialog final : public SaveDialog {
 public:
  // `parentWindow` is asked on the main thread each time the panel opens; it may answer null.
  explicit GtkSaveDialog(std::function<GtkWindow*()> parentWindow) : parentWindow_(std::move(parentWindow)) {}

  // Blocks the calling worker until the panel closes. On the main thread it refuses (answers std::nullopt)
  // rather than wait for itself.
  std::optional<std::filesystem::path> choose(const SaveDialogRequest& request) override;

  // At exit, main thread: answers every waiting worker as cancelled and every later call at once, so the
  // worker pool can be joined once the loop no longer runs the panels.
  void close();

  // The answer a worker waits for; given once, from the main thread.
  struct Answer {
    std::mutex lock;
    bool given = false;
    std::promise<std::optional<std::filesystem::path>> promise;
    void give(std::optional<std::filesystem::path> path);
  };

 private:
  std::function<GtkWindow*()> parentWindow_;
  std::mutex lock_;
  bool closed_ = false;
  std::vector<std::shared_ptr<Answer>> waiting_;
};

}  // namespace zemo
