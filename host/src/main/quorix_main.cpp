#include "main/quorix_main.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "commands/application_commands.hpp"
#include "commands/command_line.hpp"
#include "commands/command_set.hpp"
#include "commands/data_folder.hpp"
#include "commands/file_scope.hpp"
#include "commands/resolve_directory.hpp"
#include "commands/resource_table.hpp"
#include "commands/stale_temporaries.hpp"
#include "core/app_context.hpp"
#include "core/error_texts.hpp"
#include "core/invoke_key.hpp"
#include "core/log.hpp"
#include "core/process_control.hpp"
#include "core/restart.hpp"
#include "main/build_variant.hpp"
#include "main/host_services.hpp"
#include "platform/posix/folder_lock.hpp"
#include "platform/posix/process.hpp"
#include "platform/posix/process_environment.hpp"
#include "platform/posix/run_with_input.hpp"
#include "platform/posix/thread.hpp"
#include "platform/shell.hpp"
#include "updater/updater_service.hpp"

namespace zemo {
namespace {

std::vector<std::string>& processArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

constexpr std::size_t kBuilderStack = std::size_t{8} * 1024 * 1024;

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

// A start from a menu has no terminal: the reason goes to a message window too, unless the instance already
// running on the folder answers by bringing its window forward.
[[noreturn]] void refuseStart(const std::string& line, const std::string& applicationId, bool folderInUse) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  std::string reason = line;
  if (reason.starts_with(texts::kLinePrefix)) {
    reason.erase(0, texts::kLinePrefix.size());
  }
  showStartRefusal(applicationId, folderInUse, reason);
  std::_Exit(101);
}

// Builds the context on its own thread with an 8 MiB stack; the caller waits in join.
ApplicationContext buildContextOnThread() {
  std::optional<ApplicationContext> built;
  auto started = runOnThreadWithStack("context-builder", kBuilderStack, [&built] {
    auto context = buildApplicationContext(std::make_unique<EmbeddedAssetTable>(embeddedAssetIndex()));
    Result<void> adjusted = context ? variant::adjustContext(*context) : context.failure();
    if (!adjusted) {
      std::fprintf(stderr, "%s\n", texts::contextBuilderFailed(adjusted.error()).c_str());
      return;
    }
    built = std::move(*context);
  });
  if (!started) {
    failStartup(std::string(texts::kThreadStartFailed) + ": " + started.error());
  }
  if (!built) {
    failStartup(std::string(texts::kContextBuildFailed));
  }
  return std::move(*built);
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
  void requestPageRestart() override {
    if (shell_ != nullptr) {
      shell_->restartPage();
    }
  }
  void attach(DesktopShell* shell) { shell_ = shell; }
  bool restartRequested() const { return restart_; }

 private:
  std::atomic<bool> restart_{false};
  DesktopShell* shell_ = nullptr;
};

Result<std::string> renderBridgeScript(const std::string& key) {
  std::string script(bridgeScriptTemplate());
  const std::string placeholder = "__ZEMO_INVOKE_KEY__";
  auto at = script.find(placeholder);
  if (at == std::string::npos) {
    return fail(std::string(texts::kBridgeScriptWithoutKey));
  }
  return script.replace(at, placeholder.size(), key);
}

void restart() {
  auto running = runningExecutable();
  if (!running) {
    log::error(texts::restartFailed(running.error()));
    return;
  }
  if (auto started = startProcess(restartExecutable(*running), processArguments()); !started) {
    log::error(texts::restartFailed(started.error()));
  }
}

// One instance per data folder: a second start on the folder the page will use ends here, before any window,
// so two instances never write over each other's saves. Once the lock is ours no save of this app can be
// under way there, so whatever temporaries are in the storage folder were left by a save cut short.
std::optional<FolderLock> claimDataFolder(const Result<std::filesystem::path>& folder,
                                          const std::string& applicationId) {
  if (!folder) {
    // Then the page has nowhere to keep its data either.
    log::error(texts::dataFolderUnknown(folder.error()));
    return std::nullopt;
  }
  if (auto created = createDataFolder(*folder); !created) {
    refuseStart(texts::dataFolderNotLocked(folder->string(), created.error()), applicationId, false);
  }
  auto lock = FolderLock::acquire(*folder / kDataFolderLockName);
  if (!lock) {
    refuseStart(texts::dataFolderNotLocked(folder->string(), lock.error()), applicationId, false);
  }
  if (!lock->has_value()) {
    refuseStart(texts::dataFolderInUse(folder->string()), applicationId, true);
  }

  const std::filesystem::path storage = *folder / kStorageFolderName;
  auto cleanup = removeStaleTemporaries(storage);
  if (!cleanup) {
    log::error(texts::storageFolderNotCleaned(storage.string(), cleanup.error()));
  } else {
    log::info(texts::staleTemporariesRemoved(cleanup->removed, storage.string()));
    if (cleanup->left > 0) {
      log::error(texts::staleTemporariesLeft(cleanup->left, storage.string(), cleanup->firstError));
    }
  }
  return std::move(*lock);
}

void initializeServices(ServiceRegistry& services, const ApplicationContext& context) {
  services.forEach([&context](HostService& service) {
    // The command-line service reads the section its settings are kept under, "cli".
    const std::string section = service.name() == "commandLine" ? "cli" : std::string(service.name());
    auto settings = context.services.find(section);
    auto initialized =
        service.initialize(settings != context.services.end() ? settings->second : nlohmann::json());
    if (!initialized) {
      failStartup(std::string(texts::kAppRunFailed) +
                  texts::pluginInitFailed(service.name(), initialized.error()));
    }
  });
}

// The page's own command-line grammar: the host finds the data folder the way the page will.
CommandLineGrammar commandLineGrammarOf(const ApplicationContext& context) {
  const auto cli = context.services.find("cli");
  auto settings = parseCommandLineSettings(cli != context.services.end() ? cli->second : nlohmann::json());
  if (!settings) {
    failStartup(std::string(texts::kAppRunFailed) + texts::unreadableSettings("cli", settings.error()));
  }
  return CommandLineGrammar{context.identity.productName, context.identity.versionText, std::move(*settings)};
}

int runHost() {
  // Before anything replaces the executable (an update), while /proc/self/exe still names it.
  (void)runningExecutable();
  auto invokeKey = generateInvokeKey();
  if (!invokeKey) {
    failStartup(std::string(texts::kAppRunFailed) + invokeKey.error());
  }
  auto bridgeScript = renderBridgeScript(*invokeKey);
  if (!bridgeScript) {
    failStartup(std::string(texts::kAppRunFailed) + bridgeScript.error());
  }

  ServiceRegistry services;
  const ApplicationContext* builtContext = nullptr;
  HostServiceEnvironment serviceEnvironment;
  serviceEnvironment.configFolder = [&builtContext]() -> std::optional<std::filesystem::path> {
    if (builtContext == nullptr) {
      return std::nullopt;
    }
    auto folder =
        resolveDirectory(DirectoryKind::AppConfig, ProcessEnvironment{}, builtContext->identity.identifier);
    if (!folder) {
      return std::nullopt;
    }
    return std::filesystem::path(*folder);
  };
  registerHostServices(services, serviceEnvironment);
  const auto updater = std::dynamic_pointer_cast<UpdaterService>(services.find("updater"));

  ApplicationContext context = buildContextOnThread();
  builtContext = &context;

  const ProcessEnvironment environment;
  const CommandLineGrammar grammar = commandLineGrammarOf(context);
  std::error_code noWorkingFolder;
  const std::filesystem::path workingFolder = std::filesystem::current_path(noWorkingFolder);
  const std::string& identifier = context.identity.identifier;
  const auto dataDir = dataDirOption(grammar, processArguments(), workingFolder);
  const auto dataFolder = pageDataFolder(grammar, processArguments(), environment, identifier, workingFolder);
  const std::string applicationId =
      dataFolder ? applicationIdFor(identifier, *dataFolder, dataDir.has_value()) : identifier;
  std::optional<FolderLock> dataFolderLock = claimDataFolder(dataFolder, applicationId);
  FileAccessScope fileScope(context.permissions.globalScope("files"),
                            scopeFoldersFor(environment, identifier, dataDir));
  HostProcessControl processControl;
  WorkerPool workers(4);
  auto channelData = std::make_shared<ChannelDataQueue>();
  CommandRegistry commands;
  WindowControl* windows = nullptr;

  ShellSetup setup;
  setup.context = &context;
  setup.bridgeScript = *bridgeScript;
  setup.applicationId = applicationId;
  if (dataFolder) {
    setup.websiteData = websiteDataFolders(*dataFolder, dataDir.has_value(), environment, identifier);
  }
  setup.services = &services;
  setup.channelData = channelData;
  setup.onShellReady = [&windows](WindowControl& control) { windows = &control; };
  std::unique_ptr<DesktopShell> shell = createDesktopShell(setup);
  // The bridge answers on the shell's main-thread queue; the shell learns of the bridge before it runs.
  CommandBridge bridge(*invokeKey, context.permissions, commands, workers, shell->mainThread(), channelData);
  shell->attachBridge(&bridge);
  processControl.attach(shell.get());

  registerApplicationCommands(commands, context, shell->shellVersion());
  // The page's handles (a pending update, downloaded package bytes); one web view, so one table.
  ResourceTable resources;
  if (updater) {
    auto running = runningExecutable();
    updater->prepare(UpdaterIdentity{identifier, context.identity.versionText, context.identity.version,
                                     running ? std::optional<std::filesystem::path>(*running) : std::nullopt},
                     variant::updaterTransport(), resources, &runWithInput);
    registerUpdaterCommands(commands, updater);
  }
  CommandSetServices commandSet;
  commandSet.productName = context.identity.productName;
  commandSet.version = context.identity.versionText;
  commandSet.identifier = identifier;
  if (auto cli = context.services.find("cli"); cli != context.services.end()) {
    commandSet.commandLineSettings = cli->second;
  }
  commandSet.arguments = processArguments();
  commandSet.workingFolder = workingFolder;
  commandSet.fileScope = &fileScope;
  commandSet.environment = &environment;
  commandSet.processControl = &processControl;
  commandSet.saveDialog = &variant::saveDialogFor(shell->saveDialog());
  commandSet.resources = &resources;
  commandSet.runOnWorker = [&workers](std::function<void()> task) { workers.post(std::move(task)); };
  if (auto registered = registerCommandSet(commands, std::move(commandSet)); !registered) {
    failStartup(std::string(texts::kAppRunFailed) + registered.error());
  }
  variant::registerCommands(commands, variant::VariantEnvironment{&processControl, &windows});

  initializeServices(services, context);

  const int status = shell->run();
  // Commands still running answer through the shell's main-thread queue, and a write in flight must land
  // before a restarted instance reads the files: the pool ends first.
  workers.finish();
  shell.reset();
  if (processControl.restartRequested()) {
    // The new instance takes the folder's lock as it starts; nothing here writes any more.
    dataFolderLock.reset();
    restart();
    return 0;
  }
  return status;
}

}  // namespace
}  // namespace zemo

namespace quorix {

void main() { std::exit(zemo::runHost()); }

}  // namespace quorix
