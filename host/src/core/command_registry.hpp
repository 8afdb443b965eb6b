#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_answer.hpp"
#include "core/host_channel.hpp"
#include "core/shared_bytes.hpp"

namespace zemo {

// One page command as the bridge hands it to a handler, after the key, origin and ACL checks passed.
struct CommandInvocation {
  std::string command;
  // Parsed JSON body; null when the page sent raw bytes.
  nlohmann::json args;
  // The body as the page sent it when it was not JSON (files.writeTextFile).
  SharedBytes rawBody;
  bool bodyIsRaw = false;
  // Request headers, names lower-cased (files.writeTextFile reads "path" and "options").
  std::map<std::string, std::string> headers;
  std::string windowLabel;
  // Opens the host side of a channel the page passed as "__CHANNEL__:<id>" (HostChannel::parseArgument);
  // dropping it sends the end marker. Empty when the command did not come from a page.
  std::function<std::unique_ptr<HostChannel>(std::uint32_t)> openChannel;
};

// Answers a deferred command with its outcome. Call exactly once, from any thread; the bridge hops to the
// main thread itself.
using CommandReply = std::function<void(CommandOutcome)>;

// Plain form: the returned outcome is the answer (`return nullptr;`, `return text;`,
// `return CommandAnswer::bytes(data);`, `return fail(texts::...);`).
using CommandFunction = std::function<CommandOutcome(const CommandInvocation&)>;
// Deferred form: the handler answers later through the reply (dialogs, long downloads).
using DeferredCommandFunction = std::function<void(const CommandInvocation&, CommandReply)>;

enum class RunOn { MainThread, WorkerPool };

struct CommandEntry {
  DeferredCommandFunction run;
  RunOn runOn = RunOn::MainThread;
};

// Name -> handler. Filled once at start-up, read-only afterwards, so lookups need no lock.
//
//   registry.add("paths.join", [](const CommandInvocation& call) { return joinPathsCommand(call.args); });
//   registry.add("files.readTextFile", [&scope](const CommandInvocation& call) {
//     return readTextFileCommand(call.args, scope);
//   }, RunOn::WorkerPool);
//
// A worker-pool handler must not touch GTK/WebKit; hop to the main thread for window work.
// Registering a name twice replaces nothing: the first registration wins and add() returns false.
class CommandRegistry {
 public:
  bool add(std::string name, CommandFunction function, RunOn runOn = RunOn::MainThread) {
    auto run = [function = std::move(function)](const CommandInvocation& call, const CommandReply& reply) {
      reply(function(call));
    };
    return addDeferred(std::move(name), std::move(run), runOn);
  }

  bool addDeferred(std::string name, DeferredCommandFunction function, RunOn runOn = RunOn::MainThread) {
    return entries_.try_emplace(std::move(name), CommandEntry{std::move(function), runOn}).second;
  }

  const CommandEntry* find(std::string_view name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

}  // namespace zemo
