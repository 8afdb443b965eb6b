// Test host additions: a failing-builder seam and a few fixture commands the test page drives.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "main/build_variant.hpp"

namespace zemo::variant {
namespace {

const char* envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // Only an unset variable gives the fallback; one set to the empty string is returned as "". The
  // pointer may lead into the process environment, so it must be used or copied before a later
  // setenv of the same name.
  return value != nullptr ? value : fallback;
}

}  // namespace

Result<void> adjustContext(ApplicationContext& context) {
  // Any value triggers the failure, even an empty one, and it comes before the first grant is
  // made.
  if (std::getenv("ZEMO_TEST_FAIL_CONTEXT") != nullptr) {
    return fail("test seam: the context builder fails");
  }
  // These names match the commands added in registerCommands one for one; a command added there
  // needs its name here too, or it gets no grant from this host.
  for (const char* command :
       {"test.bytes", "test.echoRaw", "test.channel", "test.report", "test.mode", "test.snapshot",
        "test.closeWindow", "test.quit", "test.restart", "test.trigger", "test.menu", "test.crashPage"}) {
    context.permissions.grantForTesting(command, CommandGrant{ExecutionContext::Local, {}, {"main"}, {}});
  }
  return {};
}

HttpTransportSettings updaterTransport() { return {}; }

void registerCommands(CommandRegistry& registry, const VariantEnvironment& env) {
  // 0 and 255 are in the list because text handling tends to break on them: 0 ends a C string and
  // 255 never occurs in UTF-8.
  registry.add("test.bytes", [](const CommandInvocation&) { return CommandAnswer::bytes({0, 1, 2, 255}); });
  registry.add("test.echoRaw", [](const CommandInvocation& call) -> CommandOutcome {
    if (!call.bodyIsRaw) {
      return fail("expected raw bytes");
    }
    // Length and sum together show that the body arrived whole: bytes 1, 2 and 3 give length 3 and
    // sum 6. A missing x-test header is reported as "", the same as an empty one.
    return nlohmann::ordered_json{
        {"length", call.rawBody.size()},
        {"sum",
         [&call] {
           unsigned sum = 0;
           for (auto byte : call.rawBody) {
             sum += byte;
           }
           return sum;
         }()},
        {"header", call.headers.contains("x-test") ? call.headers.at("x-test") : ""}};
  });
  registry.add(
      "test.channel",
      [](const CommandInvocation& call) -> CommandOutcome {
        // A missing `onEvent` reaches parseArgument as JSON null, so it needs no check of its own.
        auto id = HostChannel::parseArgument(call.args.value("onEvent", nlohmann::json()));
        if (!id || !call.openChannel) {
          return fail("invalid args `onEvent` for command `test.channel`: not a channel");
        }
        auto channel = call.openChannel(*id);
        // Small and large messages, JSON and raw, are mixed to test that order holds across them.
        // Each n is a position in the sequence: the JSON messages are 0, 1 and 4, and the two raw
        // ones take places 2 and 3.
        channel->send({{"n", 0}});
        channel->send({{"n", 1}, {"text", std::string(10'000, 'x')}});
        channel->sendRaw({7, 8, 9});
        channel->sendRaw(std::vector<std::uint8_t>(2000, 5));
        channel->send({{"n", 4}});
        return nullptr;
      },
      RunOn::WorkerPool);
  registry.add("test.report", [](const CommandInvocation& call) -> CommandOutcome {
    std::printf("ZEMO-TEST-RESULT %s\n", call.args.dump().c_str());
    // Output to a pipe is buffered in blocks, so without the flush a waiting reader would see the
    // line late.
    std::fflush(stdout);
    return nullptr;
  });
  registry.add("test.mode", [](const CommandInvocation&) { return envOr("ZEMO_TEST_MODE", "close"); });
  // The handlers run later, so they capture copies of these pointers and not env itself. `windows`
  // is the address of a slot that is read on each call, so the window control may be put there
  // after registration; `process` is taken as it is now.
  WindowControl** windows = env.windows;
  ProcessControl* process = env.process;
  registry.addDeferred("test.snapshot", [windows](const CommandInvocation&, CommandReply reply) {
    (*windows)->snapshot("main", envOr("ZEMO_TEST_SNAPSHOT", "/tmp/zemo-snapshot.png"),
                         [reply](std::string error) {
                           // An empty error text means the snapshot was written and answers true.
                           reply(error.empty() ? CommandOutcome(true) : CommandOutcome(fail(error)));
                         });
  });
  registry.add("test.closeWindow", [windows](const CommandInvocation&) {
    (*windows)->closeWindow("main");
    return nullptr;
  });
  registry.add("test.quit", [windows](const CommandInvocation&) {
    (*windows)->activateMenuAction("quit");
    return nullptr;
  });
  // What the test driving this host from outside asks for next: the content of the file named by
  // ZEMO_TEST_TRIGGER, taken away once read ("" while there is none).
  registry.add("test.trigger", [](const CommandInvocation&) -> CommandOutcome {
    const char* path = std::getenv("ZEMO_TEST_TRIGGER");
    std::ifstream file(path != nullptr ? path : "");
    // With the variable unset the path is "", the open fails and the handler returns here, so the
    // remove below never gets a null path.
    if (!file) {
      return std::string();
    }
    std::stringstream text;
    text << file.rdbuf();
    std::remove(path);
    std::string next = text.str();
    // Only newlines and spaces at the end go: "reload \n" becomes "reload". A file holding nothing
    // else answers "", just as if there were none.
    while (!next.empty() && (next.back() == '\n' || next.back() == ' ')) {
      next.pop_back();
    }
    return next;
  });
  registry.add("test.menu", [windows](const CommandInvocation& call) {
    (*windows)->activateMenuAction(call.args.value("name", std::string()));
    return nullptr;
  });
  // Ends the page's web process once this answer is on its way; the page loaded again then closes.
  registry.add("test.crashPage", [](const CommandInvocation&) -> CommandOutcome {
    GApplication* app = g_application_get_default();
    GtkWindow* window = app != nullptr ? gtk_application_get_active_window(GTK_APPLICATION(app)) : nullptr;
    auto* view = window != nullptr
                     ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), "zemo-web-view"))
                     : nullptr;
    // No application, no active window and no stored view all end up here as null.
    if (view == nullptr) {
      return fail("no page");
    }
    // test.mode reads the variable on every call, so the reloaded page gets "close" whatever mode
    // the run began with.
    setenv("ZEMO_TEST_MODE", "close", 1);
    g_idle_add(
        +[](gpointer data) -> gboolean {
          webkit_web_view_terminate_web_process(static_cast<WebKitWebView*>(data));
          // Runs once; if the source stayed installed, it would end the reloaded page's process as
          // well.
          return G_SOURCE_REMOVE;
        },
        view);
    return nullptr;
  });
  registry.add("test.restart", [process](const CommandInvocation&) {
    // The new instance inherits the environment: it runs the checks once more and closes its window,
    // or does what ZEMO_TEST_MODE_AFTER_RESTART says.
    setenv("ZEMO_TEST_MODE", envOr("ZEMO_TEST_MODE_AFTER_RESTART", "close"), 1);
    process->requestRestart();
    return nullptr;
  });
}

// Hands back the platform's own dialog, so this host shows the real save panel.
SaveDialog& saveDialogFor(SaveDialog& platform) { return platform; }

}  // namespace zemo::variant
