/*
 * Lets update code run without a network: get() looks up what serve() stored for the URL and feeds
 * the sink like a real transfer, first the head and then the body in pieces. The sink can end the
 * transfer by returning false, which gives a stopped head and not an error.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "updater/http_client.hpp"

namespace zemo::testing {

// Answers from a table: URL -> status and body, or a transport failure. Records what was asked.
class FakeHttpClient final : public HttpClient {
 public:
  struct Answer {
    long status = 200;
    std::string body;
    std::string transportError;  // non-empty: the request fails with it
    bool withLength = true;
  };

  void serve(const std::string& url, Answer answer) { answers_[url] = std::move(answer); }

  Result<HttpResponseHead> get(const HttpRequest& request, HttpBodySink& sink) override {
    // Recorded before the lookup, so requests that fail are listed too.
    requests.push_back(request);
    const auto found = answers_.find(request.url);
    if (found == answers_.end()) {
      return fail("error sending request for url (" + request.url + "): Couldn't connect to server");
    }
    const Answer& answer = found->second;
    if (!answer.transportError.empty()) {
      return fail(answer.transportError);
    }
    HttpResponseHead head;
    head.status = answer.status;
    head.statusText = std::to_string(answer.status) + (answer.status == 404 ? " Not Found" : "");
    if (answer.withLength) {
      head.contentLength = answer.body.size();
    }
    // A limit of 0 means none, and a body of exactly the limit passes. The sink has seen nothing
    // yet when this fails.
    if (request.maxBodyBytes != 0 && answer.body.size() > request.maxBodyBytes) {
      return fail("The " + request.bodyName + " is larger than the limit");
    }
    if (!sink.begin(head)) {
      head.stopped = true;
      return head;
    }
    // Two chunks when there is something to split, to show chunking.
    const std::size_t half = answer.body.size() / 2;
    for (auto piece :
         {std::string_view(answer.body).substr(0, half), std::string_view(answer.body).substr(half)}) {
      // Five bytes split into 2 and 3, one byte into 0 and 1. Empty pieces are skipped, so an
      // empty body gives no chunk.
      if (piece.empty()) {
        continue;
      }
      if (!sink.chunk({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()})) {
        head.stopped = true;
        return head;
      }
    }
    return head;
  }

  std::vector<HttpRequest> requests;

 private:
  std::map<std::string, Answer> answers_;
};

}  // namespace zemo::testing
