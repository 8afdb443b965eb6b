/*
 * Turns the notifications of a download into a list of texts and a byte total that tests can
 * compare. The callbacks share one lock; reading takes none, so look at the results only after the
 * download has returned.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/updater.hpp"

namespace zemo::testing {

// Records the download notifications in order.
class ProgressRecorder final : public UpdateProgress {
 public:
  void started(std::optional<std::uint64_t> contentLength) override {
    std::lock_guard guard(lock_);
    events.push_back("Started " + (contentLength ? std::to_string(*contentLength) : std::string("null")));
  }
  void progress(std::uint64_t chunkLength) override {
    std::lock_guard guard(lock_);
    events.push_back("Progress");
    received += chunkLength;
  }
  void finished() override {
    std::lock_guard guard(lock_);
    events.push_back("Finished");
  }

  // "Started …", then only Progress, then "Finished" (or the prefix of that order the download reached).
  bool inOrder() const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      const bool first = i == 0;
      const bool last = i + 1 == events.size();
      const std::string& event = events[i];
      // Started is wrong anywhere but first, Finished anywhere but last, and Progress in first
      // place. An empty list passes, and so does a lone Finished, as an empty body gives.
      if (event.rfind("Started", 0) == 0 ? !first : event == "Finished" ? !last : first) {
        return false;
      }
    }
    return true;
  }

  std::vector<std::string> events;
  std::uint64_t received = 0;

 private:
  std::mutex lock_;
};

}  // namespace zemo::testing
