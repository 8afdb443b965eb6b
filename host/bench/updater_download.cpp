// Download and verification of a 100 MB package from the local HTTPS server, as updater.download does it,
// beside curl's own download of the same file from the same server: medians of interleaved runs with their
// spread, and the peak resident memory the download adds (the package is held once, so about its size).
//
//   host/build/zemo_updater_bench [megabytes] [runs]
#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "updater/updater.hpp"
#include "updater_test_support.hpp"

namespace {

using namespace zemo;
using namespace zemo::testing;

// Resident and peak resident memory of this process, in KiB (/proc/self/status).
long statusKiB(const char* field) {
  // The kernel keeps these values per process, so the file is opened afresh on each call to get
  // current numbers.
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon ends the name, so a longer field name that begins with the same letters does not
  // match.
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // stol skips the blanks after the colon and stops at the unit: a line "VmHWM:   2048 kB" gives
    // 2048.
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Starts a new peak measurement (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Shows nothing but adds up the chunk sizes, so main can compare the bytes reported with the size
// of the package.
class NoProgress final : public UpdateProgress {
 public:
  void started(std::optional<std::uint64_t>) override {}
  void progress(std::uint64_t chunk) override { received += chunk; }
  void finished() override {}
  std::uint64_t received = 0;
};

// Page faults served without disk access, counted since the process began; only the difference
// between two calls says something about a download.
long minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// curl's own figure for the same file: bytes per second of one download to /dev/null.
double curlBytesPerSecond(const std::string& url, const std::filesystem::path& ca) {
  // --fail turns an HTTP error status into a non-zero exit code, and as the body goes to /dev/null
  // the speed is the only text on the pipe.
  const std::string command = "curl --silent --show-error --fail --output /dev/null --cacert '" +
                              ca.string() + "' --write-out '%{speed_download}' '" + url + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  // pclose stands first so that the pipe is closed and curl waited for even when nothing was read.
  // A failed exit or an empty output gives -1, which main treats as a failed download.
  return ::pclose(pipe) == 0 && read ? std::atof(text) : -1;
}

struct Spread {
  double median, low, high;
};
// Needs at least one value. The vector is a copy, so sorting leaves the caller's order alone. With
// 5 values the median is the third smallest; with 4 it is also index 2, the upper of the two
// middle ones.
Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  // Decimal megabytes, as in the rates printed below: 100 gives 100,000,000 bytes.
  const std::uint64_t size = megabytes * 1000 * 1000;
  // libsodium has to be initialised before its other functions are used, here first by
  // randombytes_buf.
  if (sodium_init() < 0) return 1;

  TempDir root;
  {
    // Random bytes, written in pieces so the bench itself never holds the package.
    std::ofstream out(root / "package.tar.gz", std::ios::binary);
    std::vector<unsigned char> piece(1 << 20);
    // The last piece is shorter: 100,000,000 bytes are 95 pieces of 1,048,576 and one of 385,280.
    for (std::uint64_t written = 0; written < size; written += piece.size()) {
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - written));
      randombytes_buf(piece.data(), length);
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(length));
    }
  }
  // The block above has closed the stream by now, so the signature covers the whole file and not
  // just what had been flushed.
  MinisignKey key(root.path());
  const std::string signature = key.sign(root / "package.tar.gz");
  TestHttpsServer server(root.path());
  auto http = createCurlHttpClient(HttpTransportSettings{server.caFile().string(), std::chrono::seconds(10),
                                                         std::chrono::seconds(30), "zemo-bench"});
  const double packageMb = static_cast<double>(size) / 1e6;
  std::printf(
      "updater download and verification of a %.0f MB package from the local HTTPS server, beside curl "
      "(medians of %d interleaved runs, lowest-highest)\n",
      packageMb, runs);
  // With Content-Length, and without it (chunked): the package grows in blocks either way.
  for (const std::string route : {"/files/", "/chunked/"}) {
    // Only the package URL changes with the route; the manifest itself is fetched from /files/
    // both times. Its version 2.1.2 is above the 2.1.1 given to the updater below, so check has an
    // update to offer.
    writeFile(root / "latest.json", R"({"version": "2.1.2", "url": ")" +
                                        server.url(route + "package.tar.gz") + R"(", "signature": ")" +
                                        signature + R"("})");
    std::vector<double> ours, theirs, memory, faults;
    for (int run = 0; run < runs; ++run) {
      // curl runs right before the updater in each round, so a slow spell of the machine tends to
      // touch both figures.
      const double curlRate = curlBytesPerSecond(server.url(route + "package.tar.gz"), server.caFile());
      if (curlRate <= 0) {
        std::fprintf(stderr, "bench: curl could not download the package\n");
        return 1;
      }
      theirs.push_back(curlRate / 1e6);
      // A new table and updater for each run, so no handle from an earlier round is still in use.
      ResourceTable handles;
      Updater updater(UpdaterSettings{{server.url("/files/latest.json")}, key.pubkeySetting()},
                      UpdaterIdentity{"com.zemohq.quorix.linux", "2.1.1", *SemanticVersion::parse("2.1.1"),
                                      root / "bundle" / "zemo"},
                      *http, handles);
      auto found = updater.check();
      if (!found || found->is_null()) {
        std::fprintf(stderr, "bench: no update offered: %s\n", found.error().c_str());
        return 1;
      }
      // Read after check, so the memory check took belongs to the baseline and not to the
      // download. The peak is then reset, or an earlier, higher one would be reported as this
      // run's.
      const long baseline = statusKiB("VmRSS");
      resetPeak();
      NoProgress progress;
      const long faultsBefore = minorFaults();
      const auto started = std::chrono::steady_clock::now();
      auto bytes = updater.download((*found)["rid"].get<std::uint32_t>(), progress);
      // The clock is read before the /proc file and the counters, so reading them is not part of
      // the time.
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const long peak = statusKiB("VmHWM");
      faults.push_back(static_cast<double>(minorFaults() - faultsBefore));
      if (!bytes || progress.received != size) {
        std::fprintf(stderr, "bench: download failed: %s\n", bytes ? "short" : bytes.error().c_str());
        return 1;
      }
      ours.push_back(packageMb / seconds);
      // KiB to bytes, to megabytes, to a share of the package: 107,422 KiB more at the peak is
      // 110.0 MB, or 1.10 times a 100 MB package.
      memory.push_back(static_cast<double>(peak - baseline) * 1024 / 1e6 / packageMb);
    }
    const Spread rate = spreadOf(ours);
    const Spread curl = spreadOf(theirs);
    const Spread held = spreadOf(memory);
    const Spread faulted = spreadOf(faults);
    // The percentage is the ratio of the two medians, not the median of the ratios of single
    // rounds.
    std::printf(
        "  %s: updater %.0f MB/s (%.0f-%.0f), curl %.0f MB/s (%.0f-%.0f): %.0f %% of curl's "
        "(target at least 50 %%)\n",
        route == "/files/" ? "with Content-Length" : "chunked, no length", rate.median, rate.low, rate.high,
        curl.median, curl.low, curl.high, 100 * rate.median / curl.median);
    std::printf(
        "    peak resident memory added by the download: %.2f times the package (%.2f-%.2f; target at "
        "most 1.10)\n",
        held.median, held.low, held.high);
    std::printf("    page faults during the download: %.0f (%.0f-%.0f)\n", faulted.median, faulted.low,
                faulted.high);
  }
  return 0;
}
