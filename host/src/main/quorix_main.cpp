#include "main/quorix_main.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/resolve_directory.hpp"
#include "commands/resource_tables.hpp"
#include "core/app_context.hpp"
#include "core/application_commands.hpp"
#include "core/command_bridge.hpp"
#include "core/error_texts.hpp"
#include "core/file_access_scope.hpp"
#include "core/invoke_key.hpp"
#include "core/log.hpp"
#include "core/process_control.hpp"
#include "core/restart.hpp"
#include "main/build_variant.hpp"
#include "main/host_services.hpp"
#include "platform/shell.hpp"

namespace zemo {
namespace {

std::vector<std::string>& processArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

constexpr std::size_t kBuilderStack = 8 * 1024 * 1024;

}  // namespace

// Generated from src/bridge/host_bridge.js.
std::string_view bridgeScriptTemplate();

void setProcessArguments(int argc, char** argv) {
  processArguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

namespace {

[[noreturn]] void failStartup(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// Builds the context on its own thread with an 8 MiB stack; the caller waits in join.
ApplicationContext buildContextOnThread() {
  struct Job {
    std::optional<ApplicationContext> context;
    std::string failure;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kBuilderStack);
  pthread_t thread;
  int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* work = static_cast<Job*>(data);
        try {
          ApplicationContext context =
              buildApplicationContext(std::make_unique<EmbeddedAssetTable>(embeddedAssetIndex()));
          variant::adjustContext(context);
          work->context = std::move(context);
        } catch (const std::exception& failure) {
          work->failure = failure.what();
          std::fprintf(stderr, "zemo: context builder failed: %s\n", failure.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    failStartup(std::string(texts::kThreadStartFailed) + ": " + std::strerror(started));
  }
  pthread_setname_np(thread, "context-builder");
  pthread_join(thread, nullptr);
  if (!job.context) {
    failStartup(std::string(texts::kContextBuildFailed));
  }
  return std::move(*job.context);
}

class HostProcessControl final : public ProcessControl {
 public:
  void requestRestart() override {
    restart_ = true;
    requestExit();
  }
  void requestExit() override {
    if (shell_ != nullptr) {
      shell_->requestExit();
    }
  }
  void attach(DesktopShell* shell) { shell_ = shell; }
  bool restartRequested() const { return restart_; }

 private:
  std::atomic<bool> restart_{false};
  DesktopShell* shell_ = nullptr;
};

// The page holds no host-side handles in this build (no command hands one out), so every table is empty.
class EmptyResourceTables final : public ResourceTables {
 public:
  bool close(std::uint32_t) override { return false; }
};

std::string renderBridgeScript(const std::string& key) {
  std::string script(bridgeScriptTemplate());
  const std::string placeholder = "__ZEMO_INVOKE_KEY__";
  auto at = script.find(placeholder);
  if (at == std::string::npos) {
    throw std::runtime_error("the bridge script has no key placeholder");
  }
  return script.replace(at, placeholder.size(), key);
}

void restart(const std::optional<std::filesystem::path>& running) {
  if (!running) {
    log::error(texts::restartFailed("the running executable is unknown"));
    return;
  }
  if (auto failure = spawnExecutable(restartExecutable(*running), processArguments())) {
    log::error(texts::restartFailed(*failure));
  }
}

int runHost() {
  const std::optional<std::filesystem::path> runningExecutable = readRunningExecutable();
  const std::string invokeKey = generateInvokeKey();
  const std::string bridgeScript = renderBridgeScript(invokeKey);

  ServiceRegistry services;
  const ApplicationContext* builtContext = nullptr;
  HostServiceEnvironment serviceEnvironment;
  serviceEnvironment.configFolder = [&builtContext]() -> std::optional<std::filesystem::path> {
    if (builtContext == nullptr) {
      return std::nullopt;
    }
    return resolveDirectory(DirectoryKind::AppConfig, ProcessEnvironment{}, builtContext->identity.identifier);
  };
  registerHostServices(services, serviceEnvironment);

  ApplicationContext context = buildContextOnThread();
  builtContext = &context;

  const std::string& identifier = context.identity.identifier;
  FileAccessScope fileScope(context.permissions.globalScope("files"),
                            scopeFoldersFor(ProcessEnvironment{}, identifier));
  HostProcessControl processControl;
  WorkerPool workers(4);
  auto channelData = std::make_shared<ChannelDataQueue>();
  CommandRegistry commands;
  WindowControl* windows = nullptr;

  ShellSetup setup;
  setup.context = &context;
  setup.bridgeScript = bridgeScript;
  setup.services = &services;
  setup.channelData = channelData;
  setup.onShellReady = [&windows](WindowControl& control) { windows = &control; };
  std::unique_ptr<DesktopShell> shell = createDesktopShell(setup);
  // The bridge answers on the shell's main-thread queue; the shell learns of the bridge before it runs.
  CommandBridge bridge(invokeKey, context.permissions, commands, workers, shell->mainThread(), channelData);
  shell->attachBridge(&bridge);
  processControl.attach(shell.get());

  registerApplicationCommands(commands, context, shell->shellVersion());
#ifdef ZEMO_HAVE_COMMAND_SET
  CommandEnvironment environment;
  environment.context = &context;
  environment.arguments = processArguments();
  environment.fileScope = &fileScope;
  environment.processControl = &processControl;
  EmptyResourceTables resources;
  environment.saveDialog = &shell->saveDialog();
  environment.resources = &resources;
  environment.runOnWorker = [&workers](std::function<void()> task) { workers.post(std::move(task)); };
  registerCommands(commands, environment);
#endif
  variant::registerCommands(commands, variant::VariantEnvironment{&processControl, &windows});

  services.forEach([&context](HostService& service) {
    auto settings = context.services.find(service.name() == "commandLine" ? std::string("cli")
                                                                          : std::string(service.name()));
    try {
      service.initialize(settings != context.services.end() ? settings->second : nlohmann::json());
    } catch (const std::exception& failure) {
      failStartup(std::string(texts::kAppRunFailed) +
                  texts::pluginInitFailed(service.name(), failure.what()));
    }
  });

  const int status = shell->run();
  // Commands still running answer through the shell's main-thread queue, and a write in flight must land
  // before a restarted instance reads the files: the pool ends first.
  workers.finish();
  shell.reset();
  if (processControl.restartRequested()) {
    restart(runningExecutable);
    return 0;
  }
  return status;
}

}  // namespace
}  // namespace zemo

namespace quorix {

void main() { std::exit(zemo::runHost()); }

}  // namespace quorix
