#pragma once

// The command bridge: the invoke key, local content and the permission table are checked here before any
// host command runs; then the command is dispatched on its thread and its answer hops back to the main
// thread. The transport (command_transport.hpp) reads requests and writes answers.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/command_transport.hpp"
#include "core/command_registry.hpp"
#include "core/host_channel.hpp"
#include "core/main_thread.hpp"
#include "core/permission_table.hpp"
#include "core/worker_pool.hpp"

namespace zemo {

bool invokeKeyMatches(std::string_view expected, std::string_view given);

enum class DispatchOutcome { Dispatched, DroppedKeyMismatch };

class CommandBridge {
 public:
  CommandBridge(std::string invokeKey, const CommandPermissionTable& permissions,
                const CommandRegistry& registry, WorkerPool& workers, MainThreadPoster& mainThread,
                std::shared_ptr<ChannelDataQueue> channelData)
      : invokeKey_(std::move(invokeKey)),
        permissions_(permissions),
        registry_(registry),
        workers_(workers),
        mainThread_(mainThread),
        channelData_(std::move(channelData)) {}

  // answer runs exactly once on the main thread, unless the key did not match: then never.
  DispatchOutcome dispatch(InvokeMessage message, const CallerIdentity& caller,
                           std::function<void(CommandOutcome)> answer);

 private:
  std::string invokeKey_;
  const CommandPermissionTable& permissions_;
  const CommandRegistry& registry_;
  WorkerPool& workers_;
  MainThreadPoster& mainThread_;
  std::shared_ptr<ChannelDataQueue> channelData_;
};

}  // namespace zemo
