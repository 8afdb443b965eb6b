#include "platform/linux/save_dialog_gtk.hpp"

#include <future>
#include <memory>
#include <utility>

#include "platform/linux/glib_ownership.hpp"

namespace zemo {

namespace {

using gtk::OwnedError;
using gtk::OwnedText;
using gtk::Ref;

// One open panel. Owned by the dialog's response handler; answers the waiting worker exactly once.
struct PanelRun {
  SaveDialogRequest request;
  std::function<GtkWindow*()> parentWindow;
  std::shared_ptr<GtkSaveDialog::Answer> answer;
  Ref<GtkFileChooserNative> panel;  // dropped once the panel has answered

  void finish(std::optional<std::filesystem::path> path) { answer->give(std::move(path)); }
  ~PanelRun() { finish(std::nullopt); }
};

void addFilters(GtkFileChooser* chooser, const std::vector<SaveDialogFilter>& filters) {
  for (const auto& entry : filters) {
    // The chooser takes its own reference; ours ends here.
    auto filter = Ref<GtkFileFilter>::adopt(gtk_file_filter_new());
    gtk_file_filter_set_name(filter.get(), entry.name.c_str());
    for (const auto& extension : entry.extensions) {
      gtk_file_filter_add_suffix(filter.get(), extension.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter.get());
  }
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* run = static_cast<PanelRun*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    auto file = Ref<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    if (file) {
      OwnedText path(g_file_get_path(file.get()));
      if (path) {
        chosen = std::filesystem::path(path.get());
      }
    }
  }
  run->finish(std::move(chosen));
  // Dropping our reference finalises the panel, which frees `run` through the handler's destroy notify.
  run->panel.reset();
}

gboolean openPanel(gpointer data) {
  auto* run = static_cast<PanelRun*>(data);
  GtkWindow* parent = run->parentWindow ? run->parentWindow() : nullptr;
  const char* title = run->request.title.empty() ? nullptr : run->request.title.c_str();
  run->panel = Ref<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  auto* panel = run->panel.get();
  auto* chooser = GTK_FILE_CHOOSER(panel);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);

  if (run->request.startFolder) {
    auto folder = Ref<GFile>::adopt(g_file_new_for_path(run->request.startFolder->c_str()));
    // A folder that cannot be shown leaves the panel where it opens by default.
    OwnedError ignored;
    gtk_file_chooser_set_current_folder(chooser, folder.get(), ignored.out());
  }
  if (run->request.proposedName) {
    gtk_file_chooser_set_current_name(chooser, run->request.proposedName->c_str());
  }
  addFilters(chooser, run->request.filters);

  // Ownership of `run` passes to the signal handler; it is deleted when the panel is finalised.
  g_signal_connect_data(
      panel, "response", G_CALLBACK(onResponse), run,
      [](gpointer data, GClosure*) { std::unique_ptr<PanelRun>(static_cast<PanelRun*>(data)); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkSaveDialog::Answer::give(std::optional<std::filesystem::path> path) {
  std::lock_guard guard(lock);
  if (given) {
    return;
  }
  given = true;
  promise.set_value(std::move(path));
}

std::optional<std::filesystem::path> GtkSaveDialog::choose(const SaveDialogRequest& request) {
  if (g_main_context_is_owner(g_main_context_default())) {
    return std::nullopt;
  }
  auto answer = std::make_shared<Answer>();
  auto future = answer->promise.get_future();
  {
    std::lock_guard guard(lock_);
    if (closed_) {
      return std::nullopt;
    }
    waiting_.push_back(answer);
  }
  auto run = std::make_unique<PanelRun>();
  run->request = request;
  run->parentWindow = parentWindow_;
  run->answer = answer;
  // Ownership of the run passes to the main loop; openPanel hands it on to the panel.
  g_main_context_invoke(nullptr, openPanel, run.release());
  auto chosen = future.get();
  std::lock_guard guard(lock_);
  std::erase(waiting_, answer);
  return chosen;
}

void GtkSaveDialog::close() {
  std::vector<std::shared_ptr<Answer>> waiting;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    waiting = waiting_;
  }
  for (const auto& answer : waiting) {
    answer->give(std::nullopt);
  }
}

}  // namespace zemo
