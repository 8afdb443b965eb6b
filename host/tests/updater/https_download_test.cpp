// The updater against a local HTTPS server with a throw-away certificate: feed, download, time-outs, limits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "core/error_texts.hpp"
#include "progress_recorder.hpp"
#include "updater/updater.hpp"
#include "updater_test_support.hpp"

namespace zemo {
namespace {

namespace utext = texts::updater;
using namespace testing;
using Clock = std::chrono::steady_clock;

// Collects a body.
class Collect final : public HttpBodySink {
 public:
  // Keeps a copy of the head; it stays in `began`, which is empty until this call, even when the
  // transfer fails later.
  bool begin(const HttpResponseHead& head) override {
    began = head;
    return true;
  }
  bool chunk(std::span<const std::uint8_t> bytes) override {
    // Appended with an explicit length, because the random package holds zero bytes that would end
    // a C string early.
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++chunks;
    return true;
  }
  std::optional<HttpResponseHead> began;
  std::string body;
  int chunks = 0;
};

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte keeps
// the low eight bits of one 32-bit draw.
std::string randomBytes(std::size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) {
    byte = static_cast<char>(random());
  }
  return bytes;
}

// The tests share one folder, key and server. Each serveManifest() overwrites the same
// latest.json, so a test has to write its manifest before it checks the feed.
class HttpsDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first: the key, the files and the server are all built on its path.
    root_ = new TempDir();
    key_ = new MinisignKey(root_->path(), "release");
    // 700 * 1024 + 3 = 716803 bytes, the number the tests expect in "Started 716803"; change both
    // together.
    writeFile(root_->path() / "package.tar.gz", randomBytes(700 * 1024 + 3));
    writeFile(root_->path() / "empty.tar.gz", "");
    // Spaces before "{}" are still well-formed JSON, so a parse error cannot be what stops this
    // file: only its size of kManifestLimit + 3 bytes can.
    writeFile(root_->path() / "huge.json", std::string(kManifestLimit + 1, ' ') + "{}");
    server_ = new TestHttpsServer(root_->path());
  }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation, so the folder outlives the server and the key that
    // were built on it.
    delete server_;
    delete key_;
    delete root_;
  }

  // Adds the test server's CA file to the settings, without which its certificate is refused. The
  // stall time of 30 seconds is long enough to stay out of the way; the time-out test passes one
  // second instead.
  std::unique_ptr<HttpClient> client(std::chrono::seconds stall = std::chrono::seconds(30)) const {
    return createCurlHttpClient(HttpTransportSettings{server_->caFile().string(),
                                                      std::chrono::milliseconds(2000), stall, "zemo-test"});
  }

  // A feed announcing 2.1.2 with this package path and signature.
  void serveManifest(const std::string& packagePath, const std::string& signature) const {
    // Joined as plain text with nothing escaped, so neither the path nor the signature may contain
    // a quote or a backslash.
    const std::string manifest = R"({"version": "2.1.2", "url": ")" + server_->url(packagePath) +
                                 R"(", "signature": ")" + signature + R"("})";
    writeFile(root_->path() / "latest.json", manifest);
  }

  // Runs as version 2.1.1, one patch below the 2.1.2 of serveManifest(), so that check() has
  // something to offer.
  Updater updater(HttpClient& http, ResourceTable& handles) const {
    return Updater(UpdaterSettings{{server_->url("/files/latest.json")}, key_->pubkeySetting()},
                   UpdaterIdentity{"com.zemohq.quorix.linux", "2.1.1", *SemanticVersion::parse("2.1.1"),
                                   root_->path() / "bundle" / "zemo"},
                   http, handles);
  }

  // check, then download: the download's outcome and its notifications.
  Result<std::uint32_t> checkAndDownload(HttpClient& http, ProgressRecorder& progress) const {
    // check() answers with a `rid` that download() takes, so one table and one Updater have to
    // span both calls.
    ResourceTable handles;
    Updater feed = updater(http, handles);
    auto found = feed.check();
    if (!found) {
      return found.failure();
    }
    // check() succeeds with a JSON null when there is nothing to install. That becomes a failure
    // here, since null has no "rid" to read below.
    if (found->is_null()) {
      return fail("no update offered");
    }
    return feed.download((*found)["rid"].get<std::uint32_t>(), progress);
  }

  // Static because googletest builds a new fixture object for each test, while these are made once
  // for the suite.
  static TempDir* root_;
  static MinisignKey* key_;
  static TestHttpsServer* server_;
};
TempDir* HttpsDownload::root_ = nullptr;
MinisignKey* HttpsDownload::key_ = nullptr;
TestHttpsServer* HttpsDownload::server_ = nullptr;

TEST_F(HttpsDownload, ReadsABodyWithItsLength) {
  Collect sink;
  const auto head = client()->get(HttpRequest{server_->url("/files/package.tar.gz")}, sink);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->statusText, "200 OK");
  EXPECT_EQ(head->contentLength, 700u * 1024 + 3);
  EXPECT_EQ(sink.body, readFile(root_->path() / "package.tar.gz"));
}

// The same package comes straight, in chunks and after a redirect, so one signature fits all three
// routes.
TEST_F(HttpsDownload, SendsProgressInOrderAndVerifies) {
  const std::string signature = key_->sign(root_->path() / "package.tar.gz");
  for (const std::string& route :
       {"/files/package.tar.gz", "/chunked/package.tar.gz", "/redirect/files/package.tar.gz"}) {
    serveManifest(route, signature);
    auto http = client();
    ProgressRecorder progress;
    const auto bytes = checkAndDownload(*http, progress);
    EXPECT_TRUE(bytes) << route << ": " << bytes.error();
    // Started, at least one Progress and Finished make three; the assertion also guards front()
    // and back() below, which need a list that is not empty.
    ASSERT_GE(progress.events.size(), 3u) << route;
    EXPECT_TRUE(progress.inOrder()) << route;
    // A chunked answer states no length, hence "null". After a redirect the length is that of the
    // package, not of the redirect answer.
    EXPECT_EQ(progress.events.front(), route == "/chunked/package.tar.gz" ? "Started null" : "Started 716803")
        << route;
    EXPECT_EQ(progress.events.back(), "Finished");
    EXPECT_EQ(progress.received, 700u * 1024 + 3) << route;
  }
}

// The signature belongs to the full package, so zero bytes cannot match it. An empty body brings
// neither Started nor Progress, yet Finished is still sent although the verification fails.
TEST_F(HttpsDownload, AnEmptyBodyFinishesAndFailsVerification) {
  serveManifest("/files/empty.tar.gz", key_->sign(root_->path() / "package.tar.gz"));
  auto http = client();
  ProgressRecorder progress;
  const auto bytes = checkAndDownload(*http, progress);
  EXPECT_EQ(bytes.error(), utext::kVerificationFailed);
  EXPECT_EQ(progress.events, std::vector<std::string>{"Finished"});
}

// A 404 is a complete HTTP answer, not a transport error, so the status has to be judged before
// any notification goes out.
TEST_F(HttpsDownload, AStatusOutsideSuccessFailsTheDownload) {
  serveManifest("/files/missing.tar.gz", key_->sign(root_->path() / "package.tar.gz"));
  auto http = client();
  ProgressRecorder progress;
  EXPECT_EQ(checkAndDownload(*http, progress).error(),
            "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(progress.events.empty());
}

TEST_F(HttpsDownload, AStalledServerHitsTheTimeOut) {
  serveManifest("/slow/package.tar.gz", key_->sign(root_->path() / "package.tar.gz"));
  auto http = client(std::chrono::seconds(1));
  ProgressRecorder progress;
  const auto started = Clock::now();
  const auto bytes = checkAndDownload(*http, progress);
  // Loose enough for a slow machine with its limit of one second, yet well under the default stall
  // time of 30.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  ASSERT_FALSE(bytes);
  // These words are libcurl's for a transfer below its minimum speed, which tells a stall from a
  // connection that was closed.
  EXPECT_NE(bytes.error().find("Operation too slow"), std::string::npos) << bytes.error();
  // Started and the first bytes were announced; Finished never came.
  EXPECT_EQ(progress.events.front(), "Started 716803");
  EXPECT_NE(progress.events.back(), "Finished");
}

TEST_F(HttpsDownload, AServerThatNeverAnswersTheHandshakeHitsTheConnectTimeOut) {
  // Listens but never accepts: the TCP connection opens, the TLS handshake gets no answer.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the kernel pick a free one; getsockname() reads it back, in network byte
  // order, for the address below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json";
  Collect sink;
  const auto started = Clock::now();
  const auto head = client()->get(HttpRequest{url}, sink);
  // Ten seconds is less than the default stall time of 30, so only the 2000 ms limit in client()
  // can end the attempt in time.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  ::close(listener);
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().find("timeout"), std::string::npos) << head.error();
}

TEST_F(HttpsDownload, RedirectsStayOnHttps) {
  Collect sink;
  const auto head = client()->get(HttpRequest{server_->url("/redirect-http/files/package.tar.gz")}, sink);
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().find("refused to leave HTTPS"), std::string::npos) << head.error();
  // The refusal has to come before any byte of the redirect's target reaches the sink.
  EXPECT_TRUE(sink.body.empty());
  Collect plain;
  EXPECT_FALSE(client()->get(
      HttpRequest{"http://127.0.0.1:" + std::to_string(server_->port()) + "/files/latest.json"}, plain));
}

// The first route can state its length up front; the chunked one cannot, so there the limit has to
// hold on the bytes as they arrive. Both end in the same error text.
TEST_F(HttpsDownload, TheManifestIsCappedAtOneMegabyte) {
  ResourceTable handles;
  auto http = client();
  Updater feed(UpdaterSettings{{server_->url("/files/huge.json")}, key_->pubkeySetting()},
               UpdaterIdentity{"id", "2.1.1", *SemanticVersion::parse("2.1.1"), root_->path() / "zemo"},
               *http, handles);
  EXPECT_EQ(feed.check().error(), utext::tooLarge("release manifest", kManifestLimit));
  Updater chunked(UpdaterSettings{{server_->url("/chunked/huge.json")}, key_->pubkeySetting()},
                  UpdaterIdentity{"id", "2.1.1", *SemanticVersion::parse("2.1.1"), root_->path() / "zemo"},
                  *http, handles);
  EXPECT_EQ(chunked.check().error(), utext::tooLarge("release manifest", kManifestLimit));
}

TEST_F(HttpsDownload, AnUntrustedCertificateIsRefused) {
  // The release transport trusts the system's authorities only, not the test certificate.
  auto strict = createCurlHttpClient(HttpTransportSettings{});
  Collect sink;
  const auto head = strict->get(HttpRequest{server_->url("/files/latest.json")}, sink);
  ASSERT_FALSE(head);
  // An unreachable server would leave `head` failed as well; looking for this word ties the
  // failure to the certificate.
  EXPECT_NE(head.error().find("certificate"), std::string::npos) << head.error();
}

}  // namespace
}  // namespace zemo
