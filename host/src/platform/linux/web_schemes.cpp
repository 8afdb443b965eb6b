#include <libsoup/soup.h>

#include <cctype>
#include <charconv>
#include <memory>

#include "core/asset_resolver.hpp"
#include "core/error_texts.hpp"
#include "core/log.hpp"
#include "platform/linux/stream_reader.hpp"
#include "platform/linux/web_page.hpp"

namespace zemo::gtk {
namespace {

// The stream owns the body from here (no copy: a file read can be megabytes); the stream holds the only
// reference to the GBytes once ours goes.
Ref<GInputStream> streamOf(std::vector<std::uint8_t> body) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(body));
  const std::uint8_t* data = owned->data();
  const std::size_t size = owned->size();
  OwnedBytes bytes(g_bytes_new_with_free_func(
      data, size,
      [](gpointer held) {
        std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(held));
      },
      owned.release()));
  return Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& contentType,
            std::vector<std::uint8_t> body, const std::vector<std::pair<std::string, std::string>>& headers) {
  const auto size = static_cast<gint64>(body.size());
  auto stream = streamOf(std::move(body));
  auto response = Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
  Owned<SoupMessageHeaders> soupHeaders(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  // The page reads the type from the headers; the response's own content type is not copied there.
  soup_message_headers_replace(soupHeaders.get(), "Content-Type", contentType.c_str());
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soupHeaders.get(), name.c_str(), value.c_str());
  }
  // The response takes ownership of the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), soupHeaders.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void onAssetRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* handlers = static_cast<SchemeHandlers*>(data);
  AssetResponse answer = serveAsset(webkit_uri_scheme_request_get_uri(request), *handlers->assets,
                                    handlers->pagePolicy, [](std::string_view line) { log::debug(line); });
  std::vector<std::pair<std::string, std::string>> headers{
      {"Access-Control-Allow-Origin", answer.allowOrigin}};
  if (!answer.contentSecurityPolicy.empty()) {
    headers.emplace_back("Content-Security-Policy", answer.contentSecurityPolicy);
  }
  finish(request, answer.status, answer.contentType, std::move(answer.body), headers);
}

std::map<std::string, std::string> readHeaders(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> headers;
  SoupMessageHeaders* soupHeaders = webkit_uri_scheme_request_get_http_headers(request);  // transfer none
  if (soupHeaders == nullptr) {
    return headers;
  }
  soup_message_headers_foreach(
      soupHeaders,
      [](const char* name, const char* value, gpointer out) {
        std::string lower(name);
        for (char& c : lower) {
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        (*static_cast<std::map<std::string, std::string>*>(out))[lower] = value;
      },
      &headers);
  return headers;
}

// Only a size hint for reading: the transport compares the count with what arrived.
std::size_t declaredBodyLength(const std::map<std::string, std::string>& headers) {
  const auto found = headers.find(std::string(kBodyLengthHeader));
  std::size_t length = 0;
  if (found == headers.end()) {
    return 0;
  }
  const std::string& text = found->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  return error == std::errc() && end == text.data() + text.size() ? length : 0;
}

void answerInBody(WebKitURISchemeRequest* request, CommandOutcome outcome) {
  CommandHttpResponse answer = commandAnswer(std::move(outcome));
  finish(request, answer.status, answer.contentType, std::move(answer.body), answer.headers);
}

// A large raw answer waiting for its call into the page; kept to answer in the body should the call fail.
struct AnswerByCall {
  Ref<WebKitURISchemeRequest> request;
  CommandOutcome outcome;
};

void onAnswerCalled(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<AnswerByCall> pending(static_cast<AnswerByCall*>(data));
  OwnedError error;
  auto value = Ref<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  if (error || !value) {
    log::error(texts::answerByCallFailed(messageOf(error)));
    answerInBody(pending->request.get(), std::move(pending->outcome));
    return;
  }
  const CommandHttpResponse called = calledAnswer();
  finish(pending->request.get(), called.status, called.contentType, called.body, called.headers);
}

// The page's success callback runs with the bytes sent as base64 text in calls of a part each: WebKit hands a
// response stream to the page 8 KiB at a time, which holds a data file's read to a fraction of this. Each part is
// encoded just before its call, so the page decodes one while the next is made; the last call's end finishes the
// request (or, should it fail, the answer goes in the body: the page then drops the parts it holds).
void answerByCall(WebKitWebView* view, std::uint32_t callbackId, std::unique_ptr<AnswerByCall> pending) {
  const std::size_t parts = answerByCallParts(pending->outcome);
  if (parts == 0) {
    answerInBody(pending->request.get(), std::move(pending->outcome));
    return;
  }
  const auto size = static_cast<guint64>(pending->outcome->rawBytes().size());
  for (std::size_t part = 0; part < parts; ++part) {
    // The variant owns the text: no copy of a large answer on the way into the call.
    auto text = std::make_unique<std::string>(answerByCallText(pending->outcome, part));
    const char* chars = text->c_str();
    const std::size_t length = text->size() + 1;  // a variant string holds its terminating zero
    GVariant* bytes = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, chars, length, TRUE,
        [](gpointer held) { std::unique_ptr<std::string>(static_cast<std::string*>(held)); }, text.release());
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "callback", g_variant_new_uint32(callbackId));
    g_variant_dict_insert_value(&dict, "at", g_variant_new_uint64(static_cast<guint64>(part * kAnswerByCallPartBytes)));
    g_variant_dict_insert_value(&dict, "size", g_variant_new_uint64(size));
    g_variant_dict_insert_value(&dict, "bytes", bytes);
    Owned<GVariant> arguments(g_variant_ref_sink(g_variant_dict_end(&dict)));
    const bool last = part + 1 == parts;
    webkit_web_view_call_async_javascript_function(
        view, kAnswerByCallScript.data(), static_cast<gssize>(kAnswerByCallScript.size()), arguments.get(),
        nullptr, nullptr, nullptr, last ? onAnswerCalled : nullptr, last ? pending.release() : nullptr);
  }
}

void onCommandRequest(WebKitURISchemeRequest* rawRequest, gpointer data) {
  auto* handlers = static_cast<SchemeHandlers*>(data);
  auto request = Ref<WebKitURISchemeRequest>::retain(rawRequest);
  CommandHttpRequest http;
  const char* method = webkit_uri_scheme_request_get_http_method(rawRequest);
  http.method = method != nullptr ? method : "GET";
  http.url = webkit_uri_scheme_request_get_uri(rawRequest);
  http.headers = readHeaders(rawRequest);
  auto body = Ref<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(rawRequest));
  if (auto read = readWholeStream(body.get(), declaredBodyLength(http.headers))) {
    http.body = std::move(*read);
  } else {
    http.bodyError = read.error();
  }

  ParsedCommandRequest parsed = parseCommandRequest(std::move(http));
  if (!parsed.message) {
    const auto& early = parsed.earlyAnswer;
    finish(rawRequest, early.status, early.contentType, early.body, early.headers);
    return;
  }
  std::shared_ptr<WebPage> page = pageOf(webkit_uri_scheme_request_get_web_view(rawRequest));
  CallerIdentity caller = page ? page->caller() : CallerIdentity{};
  if (page) {
    parsed.message->invocation.openChannel = page->channelOpener();
  }
  const bool takesCalls = pageTakesAnswersByCall(parsed.message->invocation.headers);
  const std::uint32_t callbackId = parsed.message->callbackId;
  std::weak_ptr<WebPage> weakPage = page;
  DispatchOutcome outcome = handlers->bridge->dispatch(
      std::move(*parsed.message), caller,
      [request, takesCalls, callbackId, weakPage](CommandOutcome outcome) {
        auto alive = weakPage.lock();
        if (answersByCall(takesCalls, outcome) && alive && alive->view() != nullptr) {
          answerByCall(alive->view(), callbackId,
                       std::make_unique<AnswerByCall>(AnswerByCall{request, std::move(outcome)}));
          return;
        }
        answerInBody(request.get(), std::move(outcome));
      });
  // A request is always finished: one with a wrong key at once, with an error and nothing dispatched.
  if (outcome == DispatchOutcome::DroppedKeyMismatch) {
    OwnedError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                         std::string(texts::kInvokeKeyMismatchAnswer).c_str()));
    webkit_uri_scheme_request_finish_error(rawRequest, error.get());
  }
}

}  // namespace

void registerSchemes(WebKitWebContext* context, SchemeHandlers* handlers) {
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), onAssetRequest, handlers,
                                         nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kCommandScheme).c_str(), onCommandRequest,
                                         handlers, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);  // transfer none
  for (std::string_view scheme : {kAssetScheme, kCommandScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace zemo::gtk
