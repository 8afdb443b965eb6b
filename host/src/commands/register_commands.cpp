/*
 * Binds command names to their handlers and gives them the services they need. Registration
 * refuses missing services and unreadable command-line settings, then builds one state object,
 * shared through a shared pointer, and adds the path, file and window commands. Writes and
 * removals are split in two: arguments are checked as the command arrives, with a queue turn taken
 * where order matters, and the slow rest goes through runOnWorker, whose job sends the reply.
 * Commands whose optional service is absent are left out, except resources.close, which then
 * refuses every id.
 */
#include <memory>
#include <utility>

#include "commands/command_line.hpp"
#include "commands/command_set.hpp"
#include "commands/data_folder.hpp"
#include "commands/file_commands.hpp"
#include "commands/path_join.hpp"
#include "commands/path_write_queue.hpp"
#include "commands/process_commands.hpp"
#include "commands/remove_path.hpp"
#include "commands/resolve_directory.hpp"
#include "commands/save_file_command.hpp"
#include "commands/write_in_parts.hpp"
#include "commands/write_text_file.hpp"
#include "core/error_texts.hpp"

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
  PathWriteQueue writeQueue;
  PartedWrites partedWrites;
  NoResources noResources;

  // Returns a reference either way, so the close handler needs no null check of its own.
  ResourceTables& resources() { return services.resources != nullptr ? *services.resources : noResources; }
};

void registerPathCommands(CommandRegistry& registry, const std::shared_ptr<CommandSetState>& state) {
  registry.add("commandLine.getMatches", [state](const CommandInvocation&) {
    return pageCommandLineMatches(state->grammar, state->services.arguments, state->services.workingFolder);
  });
  registry.add("paths.resolveDirectory", [state](const CommandInvocation& call) {
    return resolveDirectoryCommand(call.args, *state->services.environment, state->services.identifier);
  });
  registry.add("paths.join", [](const CommandInvocation& call) { return joinPathsCommand(call.args); });
}

void registerFileCommands(CommandRegistry& registry, const std::shared_ptr<CommandSetState>& state) {
  // The handlers keep a bare reference, so the scope must stay alive as long as they can be
  // called. Registration has already checked the pointer.
  FileScope& scope = *state->services.fileScope;
  registry.add("files.createDirectory",
               [&scope](const CommandInvocation& call) { return createDirectoryCommand(call.args, scope); });
  registry.add("files.exists",
               [&scope](const CommandInvocation& call) { return existsCommand(call.args, scope); });
  registry.add(
      "files.readTextFile",
      [&scope](const CommandInvocation& call) { return readTextFileCommand(call.args, scope); },
      RunOn::WorkerPool);
  // Checked and queued on the main thread as it arrives, so writes to one path keep their order; the
  // writing itself runs on a worker.
  registry.addDeferred(
      "files.writeTextFile", [state, &scope](const CommandInvocation& call, CommandReply reply) {
        auto prepared = prepareWriteTextFile(call, scope, state->writeQueue);
        if (!prepared) {
          reply(std::move(prepared).failure());
          return;
        }
        // The shared pointer keeps the prepared write alive until the job has run, and lets the
        // lambda, whose captures are const, still call run() on it.
        auto write = std::make_shared<PreparedWrite>(std::move(*prepared));
        state->services.runOnWorker([write, reply = std::move(reply)] { reply(write->run()); });
      });
  // A large text in parts: each checked on arrival and written on a worker; the commit is queued on the
  // path as it arrives, like a whole write.
  registry.add("files.writeTextFileBegin", [state, &scope](const CommandInvocation& call) {
    return state->partedWrites.begin(call, scope);
  });
  // The common tail of the part and commit handlers. Their checks have already run on the arriving
  // thread when this is called, since the job is an argument; a failed check is answered at once,
  // otherwise the job's result is the answer. Each branch replies once.
  auto runPartedJob = [state](Result<PartedWrites::Job> job, CommandReply reply) {
    if (!job) {
      reply(std::move(job).failure());
      return;
    }
    state->services.runOnWorker([job = std::move(*job), reply = std::move(reply)] { reply(job()); });
  };
  registry.addDeferred("files.writeTextFilePart",
                       [state, runPartedJob](const CommandInvocation& call, CommandReply reply) {
                         runPartedJob(state->partedWrites.part(call), std::move(reply));
                       });
  registry.addDeferred("files.writeTextFileCommit",
                       [state, runPartedJob](const CommandInvocation& call, CommandReply reply) {
                         runPartedJob(state->partedWrites.commit(call, state->writeQueue), std::move(reply));
                       });
  // Like writes: checked and queued on arrival, removed on a worker (a tree can be large).
  registry.addDeferred("files.remove", [state, &scope](const CommandInvocation& call, CommandReply reply) {
    // This takes a turn in the same queue as the writes, keyed by the canonical path. It has to
    // happen here and not in the worker job, because workers may start jobs in a different order
    // than the commands came in.
    auto prepared = prepareRemove(call.args, scope, state->writeQueue);
    if (!prepared) {
      reply(std::move(prepared).failure());
      return;
    }
    // PreparedRemove holds a Turn and so can only be moved. Sharing it keeps the lambda copyable,
    // and the turn ends at the latest when the last copy is gone.
    auto remove = std::make_shared<PreparedRemove>(std::move(*prepared));
    state->services.runOnWorker([remove, reply = std::move(reply)] { reply(remove->run()); });
  });
}

void registerWindowCommands(CommandRegistry& registry, const std::shared_ptr<CommandSetState>& state) {
  // The dialog and process pointers are tested once, at registration; the handlers then
  // dereference them freely, so the services must not be cleared later.
  if (state->services.saveDialog != nullptr) {
    registry.add(
        "dialogs.saveFile",
        [state](const CommandInvocation& call) {
          return saveFileCommand(call.args, *state->services.saveDialog, *state->services.fileScope);
        },
        RunOn::WorkerPool);
  }
  if (state->services.processControl != nullptr) {
    registry.addDeferred("process.restart", [state](const CommandInvocation&, const CommandReply& reply) {
      restartCommand(*state->services.processControl, reply);
    });
    registry.addDeferred("webview.restartPage", [state](const CommandInvocation&, const CommandReply& reply) {
      restartPageCommand(*state->services.processControl, reply);
    });
  }
  registry.add("resources.close", [state](const CommandInvocation& call) {
    return closeResourceCommand(call.args, state->resources());
  });
}

}  // namespace

Result<void> registerCommandSet(CommandRegistry& registry, CommandSetServices services) {
  // The handlers use these three without checking, so their absence is refused before anything is
  // added to the registry.
  if (services.fileScope == nullptr || services.environment == nullptr || !services.runOnWorker) {
    return fail("the command set needs the file scope, the environment and the worker pool");
  }
  // Parsing also comes before the first add, so a failure here leaves the registry as it was.
  auto settings = parseCommandLineSettings(services.commandLineSettings);
  if (!settings) {
    return fail(texts::unreadableSettings("cli", settings.error()));
  }

  // The write queue contains a mutex, so the state cannot be moved; it is created in place and
  // filled afterwards.
  auto state = std::make_shared<CommandSetState>();
  // The grammar copies the product name and version out of the services, so it must be built
  // before they are moved into the state.
  state->grammar = CommandLineGrammar{services.productName, services.version, std::move(*settings)};
  state->services = std::move(services);

  registerPathCommands(registry, state);
  registerFileCommands(registry, state);
  registerWindowCommands(registry, state);
  return {};
}

}  // namespace zemo
