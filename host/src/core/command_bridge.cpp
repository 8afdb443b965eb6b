/*
 * Turns page requests from two transports, the command scheme and the message fallback, into one
 * InvokeMessage, runs the named command and shapes its result for the transport it came by. A
 * request goes through parseCommandRequest or parseFallbackMessage, then CommandBridge::dispatch,
 * and the result goes through commandAnswer or fallbackAnswerScript. dispatch checks the invoke
 * key before anything else, then permissions, then the registry. Handlers may reply from a worker
 * thread, so their replies are posted to the main thread and only the first one counts.
 */
#include "core/command_bridge.hpp"

#include <sodium.h>

#include <charconv>

#include "core/error_texts.hpp"
#include "core/log.hpp"
#include "core/url_text.hpp"

namespace zemo {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kRawType = "application/octet-stream";

// A page of another origin cannot read a custom response header unless it is exposed, and the page
// needs this one to tell a success from a failure.
std::vector<std::pair<std::string, std::string>> corsHeaders() {
  return {{"Access-Control-Allow-Origin", "*"},
          {"Access-Control-Expose-Headers", std::string(kResponseHeader)}};
}

CommandHttpResponse plainText(int status, std::string_view text) {
  CommandHttpResponse response;
  response.status = status;
  response.contentType = "text/plain";
  response.body.assign(text.begin(), text.end());
  response.headers = corsHeaders();
  return response;
}

// The whole text must be a decimal number that fits 32 bits: "12" gives 12, while "", "12x", "-1"
// and "4294967296" give no id.
std::optional<std::uint32_t> parseId(const std::map<std::string, std::string>& headers,
                                     std::string_view name) {
  auto found = headers.find(std::string(name));
  if (found == headers.end() || found->second.empty()) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  const std::string& text = found->second;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return id;
}

// A missing header reads as an empty string. For the invoke key that means a mismatch later,
// because invokeKeyMatches does not accept an empty key.
std::string headerOr(const std::map<std::string, std::string>& headers, std::string_view name) {
  auto found = headers.find(std::string(name));
  return found == headers.end() ? std::string() : found->second;
}

std::string commandFromUrl(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.rfind(kCommandOrigin, 0) == 0) {
    path = url.substr(kCommandOrigin.size());
  }
  if (!path.empty() && path.front() == '/') {
    path.remove_prefix(1);
  }
  return percentDecodeLossy(path);
}

// Drops parameters, so "application/json; charset=utf-8" compares equal to kJsonType.
std::string mediaType(std::string_view contentType) {
  contentType = contentType.substr(0, contentType.find(';'));
  while (!contentType.empty() && contentType.back() == ' ') {
    contentType.remove_suffix(1);
  }
  return std::string(contentType);
}

}  // namespace

// sodium_memcmp compares in constant time but needs two buffers of one length, hence the size
// check first. An empty expected key matches nothing, not even an empty given one.
bool invokeKeyMatches(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size() || expected.empty()) {
    return false;
  }
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

ParsedCommandRequest parseCommandRequest(const CommandHttpRequest& request) {
  ParsedCommandRequest parsed;
  // A browser's preflight request does not carry the values of the custom headers, so it has to be
  // answered before the ids are looked for.
  if (request.method == "OPTIONS") {
    parsed.earlyAnswer = plainText(200, "");
    parsed.earlyAnswer.headers.emplace_back("Access-Control-Allow-Headers", "*");
    parsed.earlyAnswer.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    return parsed;
  }
  if (request.method != "POST") {
    parsed.earlyAnswer = plainText(405, texts::kOnlyPostAndOptions);
    return parsed;
  }
  auto callbackId = parseId(request.headers, kCallbackHeader);
  auto errorId = parseId(request.headers, kErrorHeader);
  if (!callbackId || !errorId) {
    parsed.earlyAnswer = plainText(400, "missing or invalid callback or error identifier");
    return parsed;
  }
  InvokeMessage message;
  message.command = commandFromUrl(request.url);
  message.callbackId = *callbackId;
  message.errorId = *errorId;
  message.invokeKey = headerOr(request.headers, kInvokeKeyHeader);
  message.invocation.command = message.command;
  message.invocation.headers = request.headers;

  const std::string type = mediaType(headerOr(request.headers, "content-type"));
  if (type == kRawType) {
    // args stays null here; handlers tell the two forms apart by bodyIsRaw.
    message.invocation.bodyIsRaw = true;
    message.invocation.rawBody = request.body;
    parsed.message = std::move(message);
    return parsed;
  }
  if (type != kJsonType) {
    parsed.earlyAnswer = plainText(400, "unsupported content type: " + type);
    return parsed;
  }
  // An empty body means a command without arguments. It needs its own branch because the parser
  // would reject empty text as invalid JSON.
  if (request.body.empty()) {
    message.invocation.args = nlohmann::json::object();
    parsed.message = std::move(message);
    return parsed;
  }
  auto args = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
  if (args.is_discarded()) {
    parsed.earlyAnswer = plainText(400, "the command body is not valid JSON");
    return parsed;
  }
  message.invocation.args = std::move(args);
  parsed.message = std::move(message);
  return parsed;
}

// The members read with at() are required: a missing or mistyped "cmd", "callback" or "error"
// throws, and the catch below turns that into nullopt. The same happens when "rawPayload" is true
// but "payload" is missing.
std::optional<InvokeMessage> parseFallbackMessage(std::string_view json) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return std::nullopt;
  }
  try {
    InvokeMessage message;
    message.command = value.at("cmd").get<std::string>();
    message.callbackId = value.at("callback").get<std::uint32_t>();
    message.errorId = value.at("error").get<std::uint32_t>();
    message.invokeKey = value.value("invokeKey", std::string());
    message.invocation.command = message.command;
    if (value.contains("headers") && value["headers"].is_object()) {
      for (const auto& [name, text] : value["headers"].items()) {
        // Header names are looked up by lower-case constants, as on the command scheme, so the
        // page's spelling must not matter.
        std::string lower = name;
        for (char& c : lower) {
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // A value that is not a string is kept as its JSON text, so 5 becomes "5".
        message.invocation.headers[lower] = text.is_string() ? text.get<std::string>() : text.dump();
      }
    }
    if (value.value("rawPayload", false)) {
      message.invocation.bodyIsRaw = true;
      message.invocation.rawBody = value.at("payload").get<std::vector<std::uint8_t>>();
      return message;
    }
    message.invocation.args = value.contains("payload") ? value["payload"] : nlohmann::json::object();
    return message;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// A failed command still answers with status 200; the page learns of the failure from the
// kResponseHeader value. Other statuses come from parseCommandRequest, before a command runs.
CommandHttpResponse commandAnswer(const CommandResult& result) {
  CommandHttpResponse response;
  response.headers = corsHeaders();
  if (result.failed()) {
    response.contentType = kJsonType;
    // The replace handler puts U+FFFD in place of invalid UTF-8. The default handler would throw,
    // and the page would get no answer.
    std::string text =
        nlohmann::json(result.error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    response.body.assign(text.begin(), text.end());
    response.headers.emplace_back(kResponseHeader, "error");
    return response;
  }
  response.headers.emplace_back(kResponseHeader, "ok");
  if (result.kind == CommandResult::Kind::Bytes) {
    response.contentType = kRawType;
    response.body = result.bytes;
    return response;
  }
  response.contentType = kJsonType;
  std::string text = result.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.body.assign(text.begin(), text.end());
  return response;
}

// The fallback has no response headers, so the choice of id carries the outcome: errorId for a
// failure, callbackId for a success.
std::string fallbackAnswerScript(const InvokeMessage& message, const CommandResult& result) {
  if (result.failed()) {
    return runCallbackScript(
        message.errorId,
        nlohmann::json(result.error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (result.kind == CommandResult::Kind::Bytes) {
    return runCallbackScript(message.callbackId, arrayBufferExpression(result.bytes));
  }
  return runCallbackScript(message.callbackId,
                           result.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

DispatchOutcome CommandBridge::dispatch(InvokeMessage message, const CallerIdentity& caller,
                                        std::function<void(CommandResult)> answer) {
  log::debug("command " + message.command);
  if (!invokeKeyMatches(invokeKey_, message.invokeKey)) {
    log::error(texts::kInvokeKeyMismatch);
    return DispatchOutcome::DroppedKeyMismatch;
  }
  // Fetching queued channel data is handled by the bridge itself, so this name needs neither a
  // permission entry nor a registered handler, only the right key.
  if (message.command == kFetchChannelDataCommand) {
    const std::string idText = message.invocation.headers.contains(std::string(kChannelDataIdHeader))
                                   ? message.invocation.headers.at(std::string(kChannelDataIdHeader))
                                   : std::string();
    std::uint64_t dataId = 0;
    auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), dataId);
    std::optional<CommandResult> body;
    // The id must be digits to the end. A malformed id and one with no queued data lead to the
    // same failure text.
    if (error == std::errc() && end == idText.data() + idText.size() && !idText.empty()) {
      body = channelData_->take(dataId);
    }
    answer(body ? std::move(*body) : CommandResult::fail("channel data not found"));
    return DispatchOutcome::Dispatched;
  }
  if (!permissions_.resolveAccess(message.command, caller)) {
    answer(CommandResult::fail(texts::commandNotAllowed(message.command)));
    return DispatchOutcome::Dispatched;
  }
  const CommandEntry* entry = registry_.find(message.command);
  if (entry == nullptr) {
    answer(CommandResult::fail(texts::commandNotFound(message.command)));
    return DispatchOutcome::Dispatched;
  }
  // The label comes from the caller's identity as the host knows it, not from anything in the
  // message.
  message.invocation.windowLabel = caller.windowLabel;

  // Replies may come from a worker; the platform finishes requests on the main thread only.
  auto shared = std::make_shared<std::function<void(CommandResult)>>(std::move(answer));
  // The lambda captures this reference instead of the bridge itself, so a late reply depends on
  // the poster still being alive but not on the bridge.
  MainThreadPoster& mainThread = mainThread_;
  CommandReply reply = [shared, &mainThread](CommandResult result) {
    mainThread.post([shared, result = std::move(result)]() mutable {
      if (*shared) {
        // Taking the function out and clearing the shared copy before the call makes a second
        // reply find nothing to run. No lock is needed, since this body runs on the main thread
        // only.
        auto once = std::move(*shared);
        *shared = nullptr;
        once(std::move(result));
      }
    });
  };
  // An exception from the handler becomes a failure reply. If the handler had already replied
  // before it threw, that reply stands and this one is dropped.
  auto run = [run = entry->run, invocation = std::move(message.invocation), reply]() {
    try {
      run(invocation, reply);
    } catch (const std::exception& failure) {
      reply(CommandResult::fail(failure.what()));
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
