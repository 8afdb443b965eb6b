#include <memory>
#include <stdexcept>
#include <utility>

#include "commands/command_line.hpp"
#include "commands/command_set.hpp"
#include "commands/file_commands.hpp"
#include "commands/path_join.hpp"
#include "commands/path_write_queue.hpp"
#include "commands/process_commands.hpp"
#include "commands/resolve_directory.hpp"
#include "commands/save_file_command.hpp"
#include "commands/write_text_file.hpp"
#include "core/app_context.hpp"
#include "core/worker_pool.hpp"

namespace zemo {

namespace {

// Without the shell's tables no handle is held, so every id is invalid.
class NoResources final : public ResourceTables {
 public:
  bool close(std::uint32_t) override { return false; }
};

// Shared by every handler of the command set; lives as long as the registry's functions.
struct CommandSetState {
  CommandSetServices services;
  CommandLineGrammar grammar;
  ProcessEnvironment processEnvironment;
  PathWriteQueue writeQueue;
  std::unique_ptr<WorkerPool> ownWorkers;

  const SystemEnvironment& environment() const {
    return services.environment != nullptr ? *services.environment : processEnvironment;
  }
  void onWorker(std::function<void()> task) {
    if (services.runOnWorker) return services.runOnWorker(std::move(task));
    ownWorkers->post(std::move(task));
  }
};

void registerPathCommands(CommandRegistry& registry, const std::shared_ptr<CommandSetState>& state) {
  registry.add("commandLine.getMatches", [state](const CommandInvocation&) {
    return getCommandLineMatches(state->grammar, state->services.arguments);
  });
  registry.add("paths.resolveDirectory", [state](const CommandInvocation& call) {
    return resolveDirectoryCommand(call.args, state->environment(), state->services.identifier);
  });
  registry.add("paths.join", [](const CommandInvocation& call) { return joinPathsCommand(call.args); });
}

void registerFileCommands(CommandRegistry& registry, const std::shared_ptr<CommandSetState>& state) {
  FileScope& scope = *state->services.fileScope;
  registry.add("files.createDirectory",
               [&scope](const CommandInvocation& call) { return createDirectoryCommand(call.args, scope); });
  registry.add("files.exists",
               [&scope](const CommandInvocation& call) { return existsCommand(call.args, scope); });
  registry.add("files.remove",
               [&scope](const CommandInvocation& call) { return removeCommand(call.args, scope); });
  registry.add(
      "files.readTextFile",
      [&scope](const CommandInvocation& call) { return readTextFileCommand(call.args, scope); },
      RunOn::WorkerPool);
  // Checked and queued on the main thread as it arrives, so writes to one path keep their order; the
  // writing itself runs on a worker.
  registry.addDeferred("files.writeTextFile",
                       [state, &scope](const CommandInvocation& call, CommandReply reply) {
                         auto prepared = prepareWriteTextFile(call, scope, state->writeQueue);
                         if (prepared.failed()) return reply(CommandResult::fail(prepared.error));
                         auto write = std::make_shared<PreparedWrite>(std::move(*prepared.value));
                         state->onWorker([write, reply = std::move(reply)] { reply(write->run()); });
                       });
}

void registerWindowCommands(CommandRegistry& registry, const std::shared_ptr<CommandSetState>& state) {
  if (state->services.saveDialog != nullptr) {
    registry.add(
        "dialogs.saveFile",
        [state](const CommandInvocation& call) {
          return saveFileCommand(call.args, *state->services.saveDialog, *state->services.fileScope);
        },
        RunOn::WorkerPool);
  }
  if (state->services.processControl != nullptr) {
    registry.addDeferred("process.restart", [state](const CommandInvocation&, CommandReply reply) {
      restartCommand(*state->services.processControl, reply);
    });
  }
  registry.add("resources.close", [state](const CommandInvocation& call) {
    static NoResources none;
    return closeResourceCommand(call.args,
                                state->services.resources != nullptr ? *state->services.resources : none);
  });
}

// The save panel, the handle tables and the worker pool arrive with the shell; an environment that does
// not carry them yet leaves dialogs.saveFile unserved, no handle held and writes on the set's own pool.
template <class Environment>
void takeShellServices(const Environment& env, CommandSetServices& services) {
  if constexpr (requires { env.saveDialog; }) services.saveDialog = env.saveDialog;
  if constexpr (requires { env.resources; }) services.resources = env.resources;
  if constexpr (requires { env.runOnWorker; }) services.runOnWorker = env.runOnWorker;
}

}  // namespace

void registerCommandSet(CommandRegistry& registry, CommandSetServices services) {
  if (services.fileScope == nullptr) throw std::invalid_argument("the command set needs the file scope");
  auto settings = parseCommandLineSettings(services.commandLineSettings);
  if (settings.failed()) throw std::invalid_argument("unreadable settings of `cli`: " + settings.error);

  auto state = std::make_shared<CommandSetState>();
  state->grammar = CommandLineGrammar{services.productName, services.version, std::move(*settings.value)};
  state->services = std::move(services);
  if (!state->services.runOnWorker) state->ownWorkers = std::make_unique<WorkerPool>(2);

  registerPathCommands(registry, state);
  registerFileCommands(registry, state);
  registerWindowCommands(registry, state);
}

// The bridge's entry.
void registerCommands(CommandRegistry& registry, const CommandEnvironment& env) {
  if (env.context == nullptr) throw std::invalid_argument("the command set needs the application context");
  CommandSetServices services;
  services.productName = env.context->identity.productName;
  services.version = env.context->identity.versionText;
  services.identifier = env.context->identity.identifier;
  if (const auto cli = env.context->services.find("cli"); cli != env.context->services.end())
    services.commandLineSettings = cli->second;
  else
    services.commandLineSettings = nlohmann::json::object();
  services.arguments = env.arguments;
  services.fileScope = env.fileScope;
  services.processControl = env.processControl;
  takeShellServices(env, services);
  registerCommandSet(registry, std::move(services));
}

}  // namespace zemo
