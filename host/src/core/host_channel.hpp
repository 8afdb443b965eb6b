#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_answer.hpp"

namespace zemo {

// Runs script in the page of one web view. Callable from any thread: the implementation hops to the
// main thread, and scripts reach the page in the order they were handed over.
class PageScriptSink {
 public:
  virtual ~PageScriptSink() = default;
  virtual void evaluate(std::string script) = 0;
};

// The page-side entry points the host calls (see src/bridge/host_bridge.js).
std::string runCallbackScript(std::uint32_t callbackId, std::string_view argumentJs);
std::string fetchQueuedScript(std::uint32_t callbackId, std::uint64_t dataId, std::uint64_t index);
// A JS expression making an ArrayBuffer of these bytes.
std::string arrayBufferExpression(const std::vector<std::uint8_t>& bytes);

// Bodies too large to deliver directly wait here until the page fetches them.
class ChannelDataQueue {
 public:
  std::uint64_t push(CommandAnswer body);
  std::optional<CommandAnswer> take(std::uint64_t dataId);
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, CommandAnswer> bodies_;
};

inline constexpr std::size_t kDirectJsonLimit = 8192;
inline constexpr std::size_t kDirectRawLimit = 1024;
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
// The bridge's own command that fetches a queued body; it is not looked up in the permission table.
inline constexpr std::string_view kFetchChannelDataCommand = "__zemo_fetch_channel_data__";
inline constexpr std::string_view kChannelDataIdHeader = "zemo-channel-data-id";

// Host side of a page HostChannel: ordered messages, then one end marker when the channel is dropped.
class HostChannel {
 public:
  HostChannel(std::uint32_t callbackId, std::shared_ptr<PageScriptSink> page,
              std::shared_ptr<ChannelDataQueue> queue)
      : callbackId_(callbackId), page_(std::move(page)), queue_(std::move(queue)) {}
  ~HostChannel();
  HostChannel(const HostChannel&) = delete;
  HostChannel& operator=(const HostChannel&) = delete;

  // A command argument "__CHANNEL__:<id>" names a channel; nullopt for anything else.
  static std::optional<std::uint32_t> parseArgument(const nlohmann::json& value);

  void send(const nlohmann::ordered_json& message);
  void sendRaw(std::vector<std::uint8_t> bytes);
  std::uint32_t callbackId() const { return callbackId_; }

 private:
  std::uint32_t callbackId_;
  std::shared_ptr<PageScriptSink> page_;
  std::shared_ptr<ChannelDataQueue> queue_;
  std::atomic<std::uint64_t> counter_{0};
  std::mutex sendLock_;  // keeps index order and script order the same
};

}  // namespace zemo
