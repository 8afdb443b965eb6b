#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_registry.hpp"
#include "core/command_result.hpp"
#include "core/host_channel.hpp"
#include "core/main_thread.hpp"
#include "core/permission_table.hpp"
#include "core/worker_pool.hpp"

namespace zemo {

inline constexpr std::string_view kCommandScheme = "zemo-ipc";
inline constexpr std::string_view kCommandOrigin = "zemo-ipc://localhost";
inline constexpr std::string_view kCallbackHeader = "zemo-callback";
inline constexpr std::string_view kErrorHeader = "zemo-error";
inline constexpr std::string_view kInvokeKeyHeader = "zemo-invoke-key";
inline constexpr std::string_view kResponseHeader = "Zemo-Response";

// One request on the command scheme, as the platform layer read it.
struct CommandHttpRequest {
  std::string method;
  std::string url;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::vector<std::uint8_t> body;
};

struct CommandHttpResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A command after the transport was unwrapped (either the command scheme or the message fallback).
struct InvokeMessage {
  std::string command;
  std::uint32_t callbackId = 0;
  std::uint32_t errorId = 0;
  std::string invokeKey;
  CommandInvocation invocation;
};

// Either a parsed message, or the answer that ends the request before any check.
struct ParsedCommandRequest {
  std::optional<InvokeMessage> message;
  CommandHttpResponse earlyAnswer;
};

ParsedCommandRequest parseCommandRequest(const CommandHttpRequest& request);
// {cmd, callback, error, payload, options, invokeKey[, rawPayload]} from the page's message-handler fallback.
std::optional<InvokeMessage> parseFallbackMessage(std::string_view json);
CommandHttpResponse commandAnswer(const CommandResult& result);
// The script that settles the page's promise when the command came over the fallback.
std::string fallbackAnswerScript(const InvokeMessage& message, const CommandResult& result);

bool invokeKeyMatches(std::string_view expected, std::string_view given);

enum class DispatchOutcome { Dispatched, DroppedKeyMismatch };

// Checks and dispatches page commands: invoke key, local content, permissions, then the handler.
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
                           std::function<void(CommandResult)> answer);

 private:
  std::string invokeKey_;
  const CommandPermissionTable& permissions_;
  const CommandRegistry& registry_;
  WorkerPool& workers_;
  MainThreadPoster& mainThread_;
  std::shared_ptr<ChannelDataQueue> channelData_;
};

}  // namespace zemo
