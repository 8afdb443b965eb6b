/*
 * Turns page requests into InvokeMessage values and command outcomes into answers.
 * parseCommandRequest and parseFallbackMessage fill the same message from a POST or from a JSON
 * text, so a command is dispatched alike whichever way it came. commandAnswer puts an outcome in
 * one response, and fallbackAnswerScript puts it in a script. For large raw answers answersByCall
 * chooses a third way: answerByCallParts and answerByCallText cut the bytes into calls, and
 * calledAnswer ends the request. No state is kept between calls.
 */
#include "bridge/command_transport.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <span>

#include "core/base64_text.hpp"
#include "core/error_texts.hpp"
#include "core/host_channel.hpp"
#include "core/url_text.hpp"

namespace zemo {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kRawType = "application/octet-stream";

// Goes on error answers too. Unless the header is exposed, a page on another origin cannot read
// kResponseHeader and so cannot tell "ok" from "error".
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

// Accepts a complete decimal number and nothing else: "42" gives 42, while "", "42x", "-1" and
// "4294967296", one past the 32-bit range, give no id.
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

// As strict as parseId. A stated "0" is a length but an absent header is not, so an empty body has
// to be declared as well.
std::optional<std::size_t> parseLength(const std::map<std::string, std::string>& headers) {
  auto found = headers.find(std::string(kBodyLengthHeader));
  if (found == headers.end() || found->second.empty()) {
    return std::nullopt;
  }
  std::size_t length = 0;
  const std::string& text = found->second;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return length;
}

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

// Drops parameters and the blanks before them: "application/json ; charset=utf-8" becomes
// "application/json". Case is kept, so the type must arrive in lower case to match.
std::string mediaType(std::string_view contentType) {
  contentType = contentType.substr(0, contentType.find(';'));
  while (!contentType.empty() && contentType.back() == ' ') {
    contentType.remove_suffix(1);
  }
  return std::string(contentType);
}

// With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
// default handler would throw while the answer is being built.
std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be, hence the cast to unsigned char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

// The first check that fails fills earlyAnswer and leaves message empty; that is how a caller
// tells the two results apart.
ParsedCommandRequest parseCommandRequest(CommandHttpRequest request) {
  ParsedCommandRequest parsed;
  // The browser's CORS preflight carries no command and no ids, so it is answered before those are
  // asked for.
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
  if (request.bodyError) {
    parsed.earlyAnswer = plainText(400, texts::bodyUnreadable(*request.bodyError));
    return parsed;
  }
  const auto declared = parseLength(request.headers);
  if (!declared) {
    parsed.earlyAnswer = plainText(400, texts::kBodyLengthMissing);
    return parsed;
  }
  // Compared before the body is used: 90 bytes received with 100 declared ends here, even if the
  // 90 would parse.
  if (*declared != request.body.size()) {
    parsed.earlyAnswer = plainText(400, texts::bodyCut(request.body.size(), *declared));
    return parsed;
  }
  auto callbackId = parseId(request.headers, kCallbackHeader);
  auto errorId = parseId(request.headers, kErrorHeader);
  if (!callbackId || !errorId) {
    parsed.earlyAnswer = plainText(400, texts::kMissingCallbackIds);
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
  // A raw body is moved, not copied, and args stays unset; handlers tell the two kinds apart by
  // bodyIsRaw.
  if (type == kRawType) {
    message.invocation.bodyIsRaw = true;
    message.invocation.rawBody = std::move(request.body);
    parsed.message = std::move(message);
    return parsed;
  }
  if (type != kJsonType) {
    parsed.earlyAnswer = plainText(400, texts::unsupportedContentType(type));
    return parsed;
  }
  // An empty text is not valid JSON, so a command sent without arguments gets an empty object here
  // instead of a parse error.
  if (request.body.empty()) {
    message.invocation.args = nlohmann::json::object();
    parsed.message = std::move(message);
    return parsed;
  }
  // The last argument turns parser exceptions off; bad input comes back as a discarded value.
  auto args = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
  if (args.is_discarded()) {
    parsed.earlyAnswer = plainText(400, texts::kBodyNotJson);
    return parsed;
  }
  message.invocation.args = std::move(args);
  parsed.message = std::move(message);
  return parsed;
}

Result<InvokeMessage> parseFallbackMessage(std::string_view json) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return fail(std::string(texts::kMalformedPageMessage));
  }
  // at throws when a key is absent, and get and value throw on a wrong type. The catch below turns
  // all of these into one malformed-message error.
  try {
    InvokeMessage message;
    message.command = value.at("cmd").get<std::string>();
    message.callbackId = value.at("callback").get<std::uint32_t>();
    message.errorId = value.at("error").get<std::uint32_t>();
    message.invokeKey = value.value("invokeKey", std::string());
    message.invocation.command = message.command;
    if (value.contains("headers") && value["headers"].is_object()) {
      for (const auto& [name, text] : value["headers"].items()) {
        // Header lookups use lower-case names, so they are lowered here to work as they do for the
        // command scheme. A value that is not a string is kept as its JSON text.
        message.invocation.headers[lowerCase(name)] =
            text.is_string() ? text.get<std::string>() : text.dump();
      }
    }
    if (value.value("rawPayload", false)) {
      message.invocation.bodyIsRaw = true;
      // The fallback carries JSON only, so raw bytes arrive as an array of numbers.
      message.invocation.rawBody = value.at("payload").get<std::vector<std::uint8_t>>();
      return message;
    }
    message.invocation.args = value.contains("payload") ? value["payload"] : nlohmann::json::object();
    return message;
  } catch (const nlohmann::json::exception&) {
    return fail(std::string(texts::kMalformedPageMessage));
  }
}

CommandHttpResponse commandAnswer(CommandOutcome outcome) {
  CommandHttpResponse response;
  response.headers = corsHeaders();
  // An error keeps status 200 as well; the response header marks it, and the body is the error as
  // JSON.
  if (!outcome) {
    response.contentType = kJsonType;
    std::string text = jsonText(outcome.error());
    response.body.assign(text.begin(), text.end());
    response.headers.emplace_back(kResponseHeader, "error");
    return response;
  }
  response.headers.emplace_back(kResponseHeader, "ok");
  if (outcome->isBytes()) {
    response.contentType = kRawType;
    response.body = std::move(*outcome).takeBytes();
    return response;
  }
  response.contentType = kJsonType;
  std::string text = jsonText(outcome->json());
  response.body.assign(text.begin(), text.end());
  return response;
}

bool pageTakesAnswersByCall(const std::map<std::string, std::string>& requestHeaders) {
  return headerOr(requestHeaders, kAnswerByCallHeader) == "1";
}

bool answersByCall(bool pageTakesThem, const CommandOutcome& outcome) {
  // Errors and JSON answers stay in the response body, as do raw answers below 65,536 bytes.
  return pageTakesThem && outcome && outcome->isBytes() && outcome->rawBytes().size() >= kAnswerByCallMinimum;
}

std::size_t answerByCallParts(const CommandOutcome& outcome) {
  if (!outcome || !outcome->isBytes()) {
    return 0;
  }
  // Rounds up: 2,000,000 bytes make 3 parts, two of 786,432 and one of 427,136. An empty answer
  // makes 0.
  return (outcome->rawBytes().size() + kAnswerByCallPartBytes - 1) / kAnswerByCallPartBytes;
}

std::string answerByCallText(const CommandOutcome& outcome, std::size_t part) {
  // An error or a JSON outcome has 0 parts, so this check also keeps rawBytes from being read on
  // them.
  if (part >= answerByCallParts(outcome)) {
    return {};
  }
  const std::span<const std::uint8_t> bytes(outcome->rawBytes());
  const std::size_t from = part * kAnswerByCallPartBytes;
  // Only the last part can be shorter. A full one becomes 1,048,576 base64 characters without
  // padding.
  return base64Text(bytes.subspan(from, std::min(kAnswerByCallPartBytes, bytes.size() - from)));
}

CommandHttpResponse calledAnswer() {
  CommandHttpResponse response = plainText(200, "");
  response.headers.emplace_back(kResponseHeader, "called");
  return response;
}

std::string fallbackAnswerScript(const InvokeMessage& message, const CommandOutcome& outcome) {
  // The page gave two ids, and just one is called: errorId for an error, callbackId for a result.
  if (!outcome) {
    return runCallbackScript(message.errorId, jsonText(outcome.error()));
  }
  if (outcome->isBytes()) {
    return runCallbackScript(message.callbackId, arrayBufferExpression(outcome->rawBytes()));
  }
  return runCallbackScript(message.callbackId, jsonText(outcome->json()));
}

}  // namespace zemo
