/*
 * Takes a page command from the key check to its answer. dispatch compares the invoke key, serves
 * the channel data fetch itself, asks the permission table, finds the command and runs it on the
 * worker pool or on the calling thread. Refusals and channel data call answer before dispatch
 * returns, while a handler's reply is first posted to the main thread.
 */
#include "bridge/command_bridge.hpp"

#include <sodium.h>

#include <charconv>

#include "core/error_texts.hpp"
#include "core/log.hpp"

namespace zemo {
namespace {

// The answer of the bridge's own fetch of a queued channel message.
CommandOutcome takeChannelData(const CommandInvocation& invocation, ChannelDataQueue& queue) {
  const auto header = invocation.headers.find(std::string(kChannelDataIdHeader));
  const std::string idText = header != invocation.headers.end() ? header->second : std::string();
  std::uint64_t dataId = 0;
  auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), dataId);
  // The whole text must be a number: "17" is id 17, while "17x", "-1" and an absent header get the
  // not-found answer.
  if (error != std::errc() || end != idText.data() + idText.size() || idText.empty()) {
    return fail(std::string(texts::kChannelDataNotFound));
  }
  auto body = queue.take(dataId);
  if (!body) {
    return fail(std::string(texts::kChannelDataNotFound));
  }
  return std::move(*body);
}

}  // namespace

bool invokeKeyMatches(std::string_view expected, std::string_view given) {
  // sodium_memcmp reads expected.size() bytes from both sides, so the sizes must agree first. An
  // empty expected key matches nothing, not even an empty one.
  if (expected.size() != given.size() || expected.empty()) {
    return false;
  }
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

DispatchOutcome CommandBridge::dispatch(InvokeMessage message, const CallerIdentity& caller,
                                        std::function<void(CommandOutcome)> answer) {
  log::debug("command " + message.command);
  if (!invokeKeyMatches(invokeKey_, message.invokeKey)) {
    log::error(texts::kInvokeKeyMismatch);
    return DispatchOutcome::DroppedKeyMismatch;
  }
  if (message.command == kFetchChannelDataCommand) {
    answer(takeChannelData(message.invocation, *channelData_));
    return DispatchOutcome::Dispatched;
  }
  if (!permissions_.resolveAccess(message.command, caller)) {
    answer(fail(texts::commandNotAllowed(message.command)));
    return DispatchOutcome::Dispatched;
  }
  const CommandEntry* entry = registry_.find(message.command);
  if (entry == nullptr) {
    answer(fail(texts::commandNotFound(message.command)));
    return DispatchOutcome::Dispatched;
  }
  message.invocation.windowLabel = caller.windowLabel;

  // Replies may come from a worker; the platform finishes requests on the main thread only.
  auto shared = std::make_shared<std::function<void(CommandOutcome)>>(std::move(answer));
  // Captured without this, so a late reply from a worker needs the poster to be alive but not the
  // bridge.
  MainThreadPoster& mainThread = mainThread_;
  CommandReply reply = [shared, &mainThread](CommandOutcome outcome) {
    mainThread.post([shared, outcome = std::move(outcome)]() mutable {
      if (*shared) {
        // Copies of reply share one answer. It is moved out and cleared before it is called, so a
        // second reply, as from a handler that answers and then throws, does nothing.
        auto once = std::move(*shared);
        *shared = nullptr;
        once(std::move(outcome));
      }
    });
  };
  // Exceptions stop here: a handler that throws answers its text, nothing crosses into the loop.
  auto run = [run = entry->run, invocation = std::move(message.invocation), reply]() {
    try {
      run(invocation, reply);
    } catch (const std::exception& failure) {
      reply(fail(failure.what()));
    }
  };
  if (entry->runOn == RunOn::WorkerPool) {
    workers_.post(std::move(run));
    return DispatchOutcome::Dispatched;
  }
  run();
  return DispatchOutcome::Dispatched;
}

}  // namespace zemo
