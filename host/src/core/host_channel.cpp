/*
 * Delivers a channel's messages to the page as generated script calls. Small bodies are written
 * into the script itself; larger ones wait in the queue, and the script carries only the id to
 * fetch them by. Both routes draw on one counter, so JSON and raw messages share a single index
 * sequence, which the end marker closes.
 */
#include "core/host_channel.hpp"

#include <charconv>

namespace zemo {

// argumentJs is pasted in unescaped, so it must already be a valid JS expression.
std::string runCallbackScript(std::uint32_t callbackId, std::string_view argumentJs) {
  return "window.hostBridge.runCallback(" + std::to_string(callbackId) + ", " + std::string(argumentJs) +
         ");";
}

std::string fetchQueuedScript(std::uint32_t callbackId, std::uint64_t dataId, std::uint64_t index) {
  return "window.hostBridge.fetchQueued(" + std::to_string(callbackId) + ", " + std::to_string(dataId) +
         ", " + std::to_string(index) + ");";
}

std::string arrayBufferExpression(const std::vector<std::uint8_t>& bytes) {
  std::string text = "new Uint8Array([";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      text += ',';
    }
    text += std::to_string(bytes[i]);
  }
  return text + "]).buffer";
}

std::uint64_t ChannelDataQueue::push(CommandAnswer body) {
  std::lock_guard guard(lock_);
  std::uint64_t id = next_++;
  bodies_.emplace(id, std::move(body));
  return id;
}

// Removes the body as it hands it over, so a second take with the same id gives nullopt.
std::optional<CommandAnswer> ChannelDataQueue::take(std::uint64_t dataId) {
  std::lock_guard guard(lock_);
  auto found = bodies_.find(dataId);
  if (found == bodies_.end()) {
    return std::nullopt;
  }
  CommandAnswer body = std::move(found->second);
  bodies_.erase(found);
  return body;
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard guard(lock_);
  return bodies_.size();
}

std::optional<std::uint32_t> HostChannel::parseArgument(const nlohmann::json& value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  const auto& text = value.get_ref<const std::string&>();
  if (text.rfind(kChannelPrefix, 0) != 0) {
    return std::nullopt;
  }
  std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars stops at the first non-digit, so the end check is what rejects "12x"; a number
  // beyond 32 bits sets error.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return id;
}

void HostChannel::send(const nlohmann::ordered_json& message) {
  // Held from taking the index until the script is handed over; otherwise two threads could swap
  // their order.
  std::lock_guard guard(sendLock_);
  const std::uint64_t index = counter_++;
  std::string text = message.dump();
  // Measured on the serialized text in bytes: 8191 goes directly, 8192 is queued.
  if (text.size() < kDirectJsonLimit) {
    page_->evaluate(
        runCallbackScript(callbackId_, "{message: " + text + ", index: " + std::to_string(index) + "}"));
    return;
  }
  std::uint64_t dataId = queue_->push(CommandAnswer(message));
  page_->evaluate(fetchQueuedScript(callbackId_, dataId, index));
}

void HostChannel::sendRaw(std::vector<std::uint8_t> bytes) {
  std::lock_guard guard(sendLock_);
  const std::uint64_t index = counter_++;
  if (bytes.size() < kDirectRawLimit) {
    page_->evaluate(runCallbackScript(callbackId_, "{message: " + arrayBufferExpression(bytes) +
                                                       ", index: " + std::to_string(index) + "}"));
    return;
  }
  // The queued message keeps the index already taken, so the sequence has no gap.
  std::uint64_t dataId = queue_->push(CommandAnswer::bytes(std::move(bytes)));
  page_->evaluate(fetchQueuedScript(callbackId_, dataId, index));
}

// The end marker's index equals the number of messages sent: after indexes 0 and 1 it carries 2.
HostChannel::~HostChannel() {
  std::lock_guard guard(sendLock_);
  page_->evaluate(
      runCallbackScript(callbackId_, "{end: true, index: " + std::to_string(counter_.load()) + "}"));
}

}  // namespace zemo
