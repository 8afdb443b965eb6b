// End-to-end host: the real front end, plus a driver script (file named by ZEMO_E2E_DRIVER) injected into the
// asset-scheme page and a few test commands it reports through. None of this is in the product binary.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/asset_resolver.hpp"
#include "main/build_variant.hpp"
#include "platform/linux/glib_ownership.hpp"

namespace zemo::variant {
namespace {

const char* envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

// The driver file, preceded by its arguments (ZEMO_E2E_ARGS, JSON) as window.__zemoE2EArgs.
std::string driverScript() {
  const char* path = std::getenv("ZEMO_E2E_DRIVER");
  if (path == nullptr) {
    return "";
  }
  std::ifstream file(path);
  if (!file) {
    throw std::runtime_error(std::string("e2e: cannot read the driver ") + path);
  }
  std::stringstream text;
  text << file.rdbuf();
  const auto args = nlohmann::json::parse(envOr("ZEMO_E2E_ARGS", "{}"));
  return "window.__zemoE2EArgs = " + args.dump() + ";\n" + text.str();
}

// Answers given in order from a JSON list in an environment variable: each a path, or null for a cancelled panel.
class ScriptedAnswers {
 public:
  explicit ScriptedAnswers(const char* variable) : variable_(variable) {}

  std::optional<std::string> next() {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
      answers_ = nlohmann::json::parse(envOr(variable_, "[]"));
      loaded_ = true;
    }
    if (next_ >= answers_.size()) {
      return std::nullopt;
    }
    const nlohmann::json& answer = answers_[next_++];
    return answer.is_string() ? std::optional<std::string>(answer.get<std::string>()) : std::nullopt;
  }

 private:
  const char* variable_;
  std::mutex mutex_;
  bool loaded_ = false;
  nlohmann::json answers_;
  std::size_t next_ = 0;
};

void reportLine(const char* tag, const nlohmann::json& value) {
  std::printf("%s %s\n", tag, value.dump().c_str());
  std::fflush(stdout);
}

// The save panel of this host: each request is reported, each answer comes from ZEMO_E2E_SAVE_ANSWERS.
class ScriptedSaveDialog final : public SaveDialog {
 public:
  std::optional<std::filesystem::path> choose(const SaveDialogRequest& request) override {
    nlohmann::json filters = nlohmann::json::array();
    for (const SaveDialogFilter& filter : request.filters) {
      filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    reportLine("ZEMO-E2E-SAVE-DIALOG", {{"title", request.title},
                                        {"proposedName", request.proposedName.value_or("")},
                                        {"startFolder", request.startFolder ? request.startFolder->string() : ""},
                                        {"filters", filters}});
    auto answer = answers_.next();
    return answer ? std::optional<std::filesystem::path>(*answer) : std::nullopt;
  }

 private:
  ScriptedAnswers answers_{"ZEMO_E2E_SAVE_ANSWERS"};
};

// The web view's file chooser, answered from ZEMO_E2E_OPEN_ANSWERS instead of a GTK panel.
gboolean answerFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  static ScriptedAnswers answers("ZEMO_E2E_OPEN_ANSWERS");
  nlohmann::json types = nlohmann::json::array();
  if (const gchar* const* mimeTypes = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *mimeTypes != nullptr; ++mimeTypes) {
      types.push_back(*mimeTypes);
    }
  }
  reportLine("ZEMO-E2E-FILE-CHOOSER",
             {{"mimeTypes", types}, {"multiple", webkit_file_chooser_request_get_select_multiple(request) != 0}});
  if (auto path = answers.next()) {
    const char* files[] = {path->c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  return TRUE;  // no real panel
}

// Adds the driver to the view as soon as the window gets its child, before the first load starts.
void injectInto(GtkWindow* window, const std::string* script) {
  GtkWidget* box = gtk_window_get_child(window);
  GtkWidget* last = box != nullptr ? gtk_widget_get_last_child(box) : nullptr;
  if (last == nullptr || !WEBKIT_IS_WEB_VIEW(last)) {
    return;
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(last);
  // The page's console lines go to stdout, where the test reads them.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  if (g_object_get_data(G_OBJECT(view), "zemo-e2e-chooser") == nullptr) {
    g_object_set_data(G_OBJECT(view), "zemo-e2e-chooser", view);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(answerFileChooser), nullptr);
  }
  if (script->empty()) {
    return;
  }
  const std::string allow = std::string(kAssetOrigin) + "/*";
  const char* allowList[] = {allow.c_str(), nullptr};
  gtk::Owned<WebKitUserScript> user(
      webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user.get());
}

// The application object is not the default one yet, so watch every GtkApplication's window-added.
void installDriverHook() {
  static const std::string script = driverScript();  // lives as long as the process
  g_type_class_unref(g_type_class_ref(GTK_TYPE_APPLICATION));
  const guint signal = g_signal_lookup("window-added", GTK_TYPE_APPLICATION);
  g_signal_add_emission_hook(
      signal, 0,
      +[](GSignalInvocationHint*, guint count, const GValue* values, gpointer data) -> gboolean {
        if (count < 2) {
          return TRUE;
        }
        auto* window = static_cast<GtkWindow*>(g_value_get_object(&values[1]));
        g_signal_connect(window, "notify::child", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer s) {
                           injectInto(GTK_WINDOW(object), static_cast<const std::string*>(s));
                         }),
                         data);
        return TRUE;  // stay installed
      },
      const_cast<std::string*>(&script), nullptr);
}

WebKitWebView* mainView() {
  GApplication* app = g_application_get_default();
  GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(app));
  if (window == nullptr) {
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
    window = windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
  }
  return window != nullptr ? WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(window), "zemo-web-view")) : nullptr;
}

std::string firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

struct ProcessMemory {
  long pssKiB = 0;
  long privateKiB = 0;  // what no other process shares: the figure that does not move with the machine's load
};

// From /proc/<pid>/smaps_rollup; zeros when the process is gone.
ProcessMemory memoryOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  ProcessMemory memory;
  std::string name;
  while (file >> name) {
    long value = 0;
    const bool counted = name == "Pss:" || name == "Private_Clean:" || name == "Private_Dirty:";
    if (counted && file >> value) {
      if (name == "Pss:") {
        memory.pssKiB = value;
      } else {
        memory.privateKiB += value;
      }
    }
    file.ignore(4096, '\n');
  }
  return memory;
}

// User and system time the process has run, from /proc/<pid>/stat; 0 when it is gone.
double cpuMsOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) {
      user = std::stoull(field);
    } else if (index == 15) {
      system = std::stoull(field);
    }
  }
  return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream file(task.path() / "children");
    pid_t child = 0;
    while (file >> child) {
      children.push_back(child);
    }
  }
  return children;
}

// This process and every process below it (the WebKit web and network processes).
std::vector<pid_t> processTree() {
  std::vector<pid_t> tree;
  std::vector<pid_t> pending{getpid()};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    tree.push_back(pid);
    for (pid_t child : childrenOf(pid)) {
      pending.push_back(child);
    }
  }
  return tree;
}

// ...with their memory.
nlohmann::ordered_json processTreeMemory() {
  nlohmann::ordered_json processes = nlohmann::ordered_json::array();
  for (pid_t pid : processTree()) {
    const ProcessMemory memory = memoryOf(pid);
    processes.push_back({{"pid", pid},
                         {"name", firstLine("/proc/" + std::to_string(pid) + "/comm")},
                         {"pssKiB", memory.pssKiB},
                         {"privateKiB", memory.privateKiB}});
  }
  return processes;
}

}  // namespace

Result<void> adjustContext(ApplicationContext& context) {
#ifdef ZEMO_E2E_VERSION
  // The next release's build: the same host under a newer version.
  context.identity.versionText = ZEMO_E2E_VERSION;
  context.identity.version = *SemanticVersion::parse(ZEMO_E2E_VERSION);
#endif
  // The update feed of a test: its local HTTPS server and the test's own signing key.
  if (const char* updater = std::getenv("ZEMO_E2E_UPDATER"); updater != nullptr) {
    auto settings = nlohmann::json::parse(updater, nullptr, false);
    if (settings.is_discarded()) return fail("e2e: ZEMO_E2E_UPDATER is not JSON");
    context.services["updater"] = std::move(settings);
  }
  for (const char* command :
       {"e2e.report", "e2e.clipboard", "e2e.snapshot", "e2e.quit", "e2e.click", "e2e.memory", "e2e.cpu"}) {
    context.permissions.grantForTesting(command, CommandGrant{ExecutionContext::Local, {}, {"main"}, {}});
  }
  return {};
}

// The test server's throw-away certificate is trusted here only, never by the release build.
HttpTransportSettings updaterTransport() {
  HttpTransportSettings transport;
  transport.caFile = envOr("ZEMO_E2E_UPDATE_CA", "");
  return transport;
}

SaveDialog& saveDialogFor(SaveDialog&) {
  static ScriptedSaveDialog dialog;
  return dialog;
}

void registerCommands(CommandRegistry& registry, const VariantEnvironment& env) {
  installDriverHook();
  // A slow exit (ZEMO_E2E_EXIT_DELAY_MS): the process lingers after the host is done, after a restart too.
  if (const char* delay = std::getenv("ZEMO_E2E_EXIT_DELAY_MS"); delay != nullptr) {
    static const auto lingering = std::chrono::milliseconds(std::atoi(delay));
    std::atexit(+[] { std::this_thread::sleep_for(lingering); });
  }
  registry.add("e2e.report", [](const CommandInvocation& call) -> CommandOutcome {
    std::printf("ZEMO-E2E %s\n", call.args.dump().c_str());
    std::fflush(stdout);
    return nullptr;
  });
  // The clipboard as GDK sees it on this display: what another application would paste.
  registry.addDeferred("e2e.clipboard", [](const CommandInvocation&, CommandReply reply) {
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<CommandReply> done(static_cast<CommandReply*>(data));  // ours again
          gtk::OwnedError error;
          gtk::OwnedText text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, error.out()));
          if (!text) {
            (*done)(fail(error ? gtk::messageOf(error) : "the clipboard holds no text"));
            return;
          }
          (*done)(std::string(text.get()));
        },
        std::make_unique<CommandReply>(std::move(reply)).release());  // owned by the callback
  });
  // A click run from the host side, which WebKit counts as a user gesture (a page's own click() is not).
  registry.add("e2e.click", [](const CommandInvocation& call) -> CommandOutcome {
    WebKitWebView* view = mainView();
    if (view == nullptr) {
      return fail("no page");
    }
    const std::string script =
        "document.querySelector(" + nlohmann::json(call.args.value("selector", "")).dump() + ")?.click();";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return nullptr;
  });
  // The benchmarks' memory figures: what each process of the application holds right now.
  registry.add("e2e.memory", [](const CommandInvocation&) -> CommandOutcome { return CommandAnswer(processTreeMemory()); });
  // The processor time the application's processes have used so far, in milliseconds (cheap: no memory walk).
  registry.add("e2e.cpu", [](const CommandInvocation&) -> CommandOutcome {
    double total = 0;
    for (pid_t pid : processTree()) {
      total += cpuMsOf(pid);
    }
    return CommandAnswer(total);
  });
  WindowControl** windows = env.windows;
  registry.addDeferred("e2e.snapshot", [windows](const CommandInvocation& call, CommandReply reply) {
    (*windows)->snapshot(
        "main", call.args.value("path", std::string(envOr("ZEMO_E2E_SNAPSHOT", "/tmp/zemo-e2e.png"))),
        [reply](std::string error) {
          reply(error.empty() ? CommandOutcome(true) : CommandOutcome(fail(error)));
        });
  });
  registry.add("e2e.quit", [windows](const CommandInvocation&) {
    (*windows)->activateMenuAction("quit");
    return nullptr;
  });
}

}  // namespace zemo::variant
