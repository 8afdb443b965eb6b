// libcurl behind HttpClient: one easy handle per request, so requests on several workers share nothing.
#include <curl/curl.h>

#include <array>
#include <mutex>

#include "core/error_texts.hpp"
#include "updater/http_client.hpp"

namespace zemo {
namespace {

// A receive buffer of 262144 bytes; curl takes the number as a wish, so onBody must accept blocks
// of whatever length arrives.
constexpr long kBufferSize = 256L * 1024;
// A sixth redirect makes curl give up, and the request then fails through failureText.
constexpr long kMaxRedirects = 5;

// HTTP/2 answers carry no reason phrase.
std::string_view reasonFor(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

// The state of one request, shared by the three callbacks through their user pointer. It lives on
// the stack of get, which is enough because curl_easy_perform blocks until the last callback has
// returned.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  HttpBodySink* sink = nullptr;
  HttpResponseHead head;
  std::string reason;  // of the last status line seen (redirects and 1xx come first)
  bool begun = false;
  bool tooLarge = false;
  std::uint64_t received = 0;

  // Hands the head to the sink once, before any body block. It runs at the first block rather than
  // at the headers, because by then curl has followed the redirects and reports the final answer's
  // status and length. False means the sink wants nothing more.
  bool begin() {
    begun = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    // curl reports -1 when the server announced no length; contentLength then stays unset instead
    // of turning into a huge unsigned number.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
      head.contentLength = static_cast<std::uint64_t>(length);
    }
    std::string_view phrase = reason.empty() ? reasonFor(head.status) : std::string_view(reason);
    // The separating blank is added only with a phrase: 404 gives "404 Not Found", while an
    // unlisted 599 without one gives just "599".
    head.statusText = std::to_string(head.status) + (phrase.empty() ? "" : " " + std::string(phrase));
    if (!sink->begin(head)) {
      head.stopped = true;
      return false;
    }
    return true;
  }
};

// Keeps only the phrase of a status line and ignores the other headers. Returning less than the
// full length would make curl abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 404 Not Found\r\n": the phrase follows the code.
    transfer->reason.clear();
    const std::size_t code = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so the phrase starts at 13. With no
    // second blank the reason stays empty and begin falls back to reasonFor.
    const std::size_t phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (phrase != std::string_view::npos) {
      std::string_view text = line.substr(phrase + 1);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
      }
      transfer->reason = std::string(text);
    }
  }
  return size * count;
}

// A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which get reports
// as closing.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<Transfer*>(user);
  return transfer->request->cancelled != nullptr && transfer->request->cancelled->load() ? 1 : 0;
}

// Passes one block to the sink. A return of 0 for a non-empty block makes curl fail the transfer
// with a write error, so the reason is first left in a flag that get reads afterwards.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer->begun && !transfer->begin()) {
    return 0;
  }
  transfer->received += length;
  const std::uint64_t limit = transfer->request->maxBodyBytes;
  // Counted before the sink sees the block: with a limit of 1000 and 900 bytes received, a block
  // of 200 makes 1100 and is dropped whole. This also covers answers that announce no length. A
  // limit of 0 means none.
  if (limit != 0 && transfer->received > limit) {
    transfer->tooLarge = true;
    return 0;
  }
  if (!transfer->sink->chunk({reinterpret_cast<const std::uint8_t*>(data), length})) {
    transfer->head.stopped = true;
    return 0;
  }
  return length;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpTransportSettings settings) : settings_(std::move(settings)) {
    static std::once_flag once;
    // The global set-up must happen once per process, not per client, and the flag keeps clients
    // built on several threads from racing into it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<HttpResponseHead> get(const HttpRequest& request, HttpBodySink& sink) override {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
      return fail(std::string(texts::updater::kRequestNotStarted));
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      std::string line = name;
      line.append(": ").append(value);
      // curl_slist_append copies the text, so line may go out of scope after each round.
      headers = curl_slist_append(headers, line.c_str());
    }
    Transfer transfer;
    transfer.curl = curl;
    transfer.request = &request;
    transfer.sink = &sink;
    // Zeroed so that failureText can tell from the first character whether curl wrote a detail.
    std::array<char, CURL_ERROR_SIZE> detail{};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to https as well; one that leads elsewhere ends in
    // CURLE_UNSUPPORTED_PROTOCOL, which failureText words specially.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps curl from using signals for its timeouts, which would not work with requests running
    // on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the stall time, however long a steady download takes.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.stallTimeout.count()));
    if (request.timeout) {
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    }
    // Lets curl refuse an announced length over the limit before the body is read; onBody counts
    // for the rest.
    if (request.maxBodyBytes != 0) {
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    }
    if (!request.proxy.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());
    }
    if (!settings_.caFile.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caFile.c_str());
    }
    if (!settings_.userAgent.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail.data());
    if (request.cancelled != nullptr) {
      // Called about once a second even while nothing arrives, so a stalled request stops too.
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    }

    const CURLcode code = curl_easy_perform(curl);
    // Worked out before the clean-up below, since begin still queries the handle and failureText
    // reads the error buffer. The flags come before the general code check because a stop by
    // onBody also reaches curl as an error.
    Result<HttpResponseHead> result = [&]() -> Result<HttpResponseHead> {
      if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        return fail(texts::updater::tooLarge(request.bodyName, request.maxBodyBytes));
      }
      if (code == CURLE_ABORTED_BY_CALLBACK) {
        return fail(std::string(texts::updater::kClosing));
      }
      // A sink that stops early is not a failure: the caller gets the head with stopped set.
      if (transfer.head.stopped) {
        return transfer.head;
      }
      if (code != CURLE_OK) {
        return fail(failureText(code, detail.data(), request.url));
      }
      if (!transfer.begun) {
        // onBody never ran, yet the sink must still see the head. The return value can be ignored
        // because a refusal is already recorded in head.stopped.
        transfer.begin();  // an empty body
      }
      return transfer.head;
    }();
    // The handle only points at this list, so it may be freed no sooner than the transfer's end.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
  }

 private:
  static std::string failureText(CURLcode code, const char* detail, const std::string& url) {
    std::string reason = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      reason = texts::updater::leftHttps(reason);
    }
    return texts::updater::requestFailed(url, reason);
  }

  HttpTransportSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> createCurlHttpClient(HttpTransportSettings settings) {
  return std::make_unique<CurlHttpClient>(std::move(settings));
}

}  // namespace zemo
