#pragma once

// The command transport: how a page command arrives (a POST on the command scheme, or a message on the
// fallback channel) and how its answer goes back. No checks and no dispatch here (command_bridge.hpp).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_answer.hpp"
#include "core/command_registry.hpp"
#include "core/result.hpp"

namespace zemo {

inline constexpr std::string_view kCommandScheme = "zemo-ipc";
inline constexpr std::string_view kCommandOrigin = "zemo-ipc://localhost";
inline constexpr std::string_view kCallbackHeader = "zemo-callback";
inline constexpr std::string_view kErrorHeader = "zemo-error";
inline constexpr std::string_view kInvokeKeyHeader = "zemo-invoke-key";
// The page states how many body bytes it sent, so a body cut on the way is told from a complete one.
inline constexpr std::string_view kBodyLengthHeader = "zemo-body-length";
inline constexpr std::string_view kResponseHeader = "Zemo-Response";
// Sent by a page that can take a large raw answer as calls with base64 text (WebKit hands a response stream to
// the page 8 KiB at a time, far slower for a data file). The answer's marker is then "called".
inline constexpr std::string_view kAnswerByCallHeader = "zemo-answer-by-call";
inline constexpr std::size_t kAnswerByCallMinimum = std::size_t{64} * 1024;
// Raw bytes a call carries (a multiple of 3: no padding inside the answer). WebKit copies a call's arguments
// several times on their way; in parts the page decodes one while the host sends the next, about twice as fast
// as one call for a data file.
inline constexpr std::size_t kAnswerByCallPartBytes = std::size_t{768} * 1024;
// The page function (arguments `callback`, `at`, `size`, `bytes`) that writes one part at its offset and runs
// the success callback once the whole answer is in.
inline constexpr std::string_view kAnswerByCallScript =
    "window.hostBridge.runCallbackWithBase64Part(callback, at, size, bytes);";

// One request on the command scheme, as the platform layer read it.
struct CommandHttpRequest {
  std::string method;
  std::string url;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::vector<std::uint8_t> body;
  // Set when reading the body failed part-way: the request is answered with it and never dispatched.
  std::optional<std::string> bodyError;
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

// A POST whose body failed to read, or holds fewer or more bytes than the page stated, ends here with an
// error answer: a cut body must never reach a command (a write would store the truncated text).
ParsedCommandRequest parseCommandRequest(CommandHttpRequest request);
// {cmd, callback, error, payload, options, invokeKey[, rawPayload]} from the page's message-handler fallback.
Result<InvokeMessage> parseFallbackMessage(std::string_view json);

// The one place a command's outcome becomes the page's answer: over the command scheme...
CommandHttpResponse commandAnswer(CommandOutcome outcome);
// Whether the page said it takes answers by call, and whether this answer goes to it so (answerByCallText)
// rather than in the response body.
bool pageTakesAnswersByCall(const std::map<std::string, std::string>& requestHeaders);
bool answersByCall(bool pageTakesThem, const CommandOutcome& outcome);
// How many calls carry the raw answer, and the `bytes` argument of each: its part as base64 text. Part `part`
// starts at byte `part * kAnswerByCallPartBytes`.
std::size_t answerByCallParts(const CommandOutcome& outcome);
std::string answerByCallText(const CommandOutcome& outcome, std::size_t part);
// What finishes the request once the call has run the page's callback: nothing left for the page to do.
CommandHttpResponse calledAnswer();
// ...or as the script that settles the page's promise when the command came over the fallback.
std::string fallbackAnswerScript(const InvokeMessage& message, const CommandOutcome& outcome);

}  // namespace zemo
