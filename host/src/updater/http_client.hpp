#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace zemo {

// How every request of the updater reaches the network. No request may hang: connecting (TLS included)
// and a stalled transfer both end after their time-outs.
struct HttpTransportSettings {
  // Extra trust anchors in place of the system's (PEM file); only test builds set it.
  std::string caFile;
  std::chrono::milliseconds connectTimeout{30000};
  // Less than one byte a second for this long aborts the transfer (whole seconds).
  std::chrono::seconds stallTimeout{30};
  std::string userAgent;
};

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::chrono::milliseconds> timeout;  // the whole request; none: only the stall rule
  std::string proxy;                                 // empty: none
  std::uint64_t maxBodyBytes = 0;                    // 0: no limit
  std::string bodyName = "response";                 // names the body in the size failure
  const std::atomic<bool>* cancelled = nullptr;      // set: the request ends as soon as it can
};

struct HttpResponseHead {
  long status = 0;
  std::string statusText;  // code and reason phrase: "404 Not Found"
  std::optional<std::uint64_t> contentLength;
  bool stopped = false;  // the sink ended the transfer early
};

// Receives a response body as it arrives.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Once, before the first chunk (or after the transfer when the body is empty); false ends the transfer.
  virtual bool begin(const HttpResponseHead& head) = 0;
  // False ends the transfer.
  virtual bool chunk(std::span<const std::uint8_t> bytes) = 0;
};

// GET over HTTPS only, following redirects only to HTTPS. Failure: the transport's text (no connection,
// TLS, time-out, body over its limit); any HTTP status is a success that the caller judges.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Result<HttpResponseHead> get(const HttpRequest& request, HttpBodySink& sink) = 0;
};

std::unique_ptr<HttpClient> createCurlHttpClient(HttpTransportSettings settings);

}  // namespace zemo
