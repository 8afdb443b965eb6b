// Download and verification of a 100 MB package from the local HTTPS server, as updater.download does it:
// throughput, and the host's peak memory above what it held before (the package is held once, so the
// peak should be about the package's size, not twice it).
//
//   host/build/zemo_updater_bench [megabytes]
#include <sodium.h>

#include <chrono>
#include <cstdio>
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
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Starts a new peak measurement (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class NoProgress final : public UpdateProgress {
 public:
  void started(std::optional<std::uint64_t>) override {}
  void progress(std::uint64_t chunk) override { received += chunk; }
  void finished() override {}
  std::uint64_t received = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
  const std::uint64_t size = megabytes * 1000 * 1000;
  if (sodium_init() < 0) return 1;

  TempDir root;
  {
    // Random bytes, written in pieces so the bench itself never holds the package.
    std::ofstream out(root / "package.tar.gz", std::ios::binary);
    std::vector<unsigned char> piece(1 << 20);
    for (std::uint64_t written = 0; written < size; written += piece.size()) {
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - written));
      randombytes_buf(piece.data(), length);
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(length));
    }
  }
  MinisignKey key(root.path());
  const std::string signature = key.sign(root / "package.tar.gz");
  TestHttpsServer server(root.path());
  auto http = createCurlHttpClient(HttpTransportSettings{server.caFile().string(), std::chrono::seconds(10),
                                                         std::chrono::seconds(30), "zemo-bench"});
  std::printf("updater download and verification of a %.0f MB package from the local HTTPS server\n",
              static_cast<double>(size) / 1e6);
  // With Content-Length, and without it (chunked): the package grows in blocks either way.
  for (const std::string route : {"/files/", "/chunked/"}) {
    writeFile(root / "latest.json", R"({"version": "2.1.2", "url": ")" +
                                        server.url(route + "package.tar.gz") + R"(", "signature": ")" +
                                        signature + R"("})");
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
    const long baseline = statusKiB("VmRSS");
    resetPeak();
    NoProgress progress;
    const auto started = std::chrono::steady_clock::now();
    auto bytes = updater.download((*found)["rid"].get<std::uint32_t>(), progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak = statusKiB("VmHWM");
    if (!bytes) {
      std::fprintf(stderr, "bench: download failed: %s\n", bytes.error().c_str());
      return 1;
    }
    const double packageMb = static_cast<double>(size) / 1e6;
    const double aboveMb = static_cast<double>(peak - baseline) * 1024 / 1e6;
    std::printf(
        "  %s: %.0f MB/s (%.2f s, %llu bytes); peak memory %.0f MB above the %.0f MB held before "
        "(%.2f times the package)\n",
        route == "/files/" ? "with Content-Length" : "chunked, no length", packageMb / seconds, seconds,
        static_cast<unsigned long long>(progress.received), aboveMb,
        static_cast<double>(baseline) * 1024 / 1e6, aboveMb / packageMb);
  }
  return 0;
}
