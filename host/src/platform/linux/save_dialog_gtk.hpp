#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/save_dialog.hpp"

namespace zemo {

// The save panel as a GtkFileChooserNative (GTK 4.8 has no GtkFileDialog), modal to the calling window.
class GtkSaveDialog final : public SaveDialog {
 public:
  // `parentWindow` is asked on the main thread each time the panel opens; it may answer null.
  explicit GtkSaveDialog(std::function<GtkWindow*()> parentWindow) : parentWindow_(std::move(parentWindow)) {}

  // Blocks the calling worker until the panel closes. On the main thread it refuses (answers std::nullopt)
  // rather than wait for itself.
  std::optional<std::filesystem::path> choose(const SaveDialogRequest& request) override;

 private:
  std::function<GtkWindow*()> parentWindow_;
};

}  // namespace zemo
