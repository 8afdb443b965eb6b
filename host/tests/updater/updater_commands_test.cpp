// The updater.* commands as the page calls them: a newer signed release from the local HTTPS server is
// found, downloaded with progress on the page's channel and installed into a bundle folder.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "core/bundle_description.hpp"
#include "core/error_texts.hpp"
#include "updater/updater_service.hpp"
#include "updater_test_support.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Json = nlohmann::ordered_json;

const std::string kId = "com.zemohq.quorix.linux";

// Keeps the scripts a channel would run in the page, and reads the messages back out of them.
class RecordingPage final : public PageScriptSink {
 public:
  void evaluate(std::string script) override {
    std::lock_guard guard(lock_);
    scripts_.push_back(std::move(script));
  }
  std::vector<Json> messages() const {
    std::lock_guard guard(lock_);
    std::vector<Json> out;
    static const std::regex message(R"(\{message: (.*), index: (\d+)\}\);$)");
    for (const auto& script : scripts_) {
      std::smatch match;
      if (std::regex_search(script, match, message)) out.push_back(Json::parse(match[1].str()));
    }
    return out;
  }
  bool ended() const {
    std::lock_guard guard(lock_);
    return !scripts_.empty() && scripts_.back().find("{end: true") != std::string::npos;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> scripts_;
};

class UpdaterCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    makeInstalledBundle(bundle(), "2.1.1", kId);
    writeFile(root_ / "release.tar.gz", gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId)));
    writeFile(root_ / "older.tar.gz", gzipTar(bundleEntries("ZEMO-2.1.0", "2.1.0", kId)));
    server_ = std::make_unique<TestHttpsServer>(root_);
    key_ = std::make_unique<MinisignKey>(root_);
    serve("/files/release.tar.gz", key_->sign(root_ / "release.tar.gz"));
    service_ = std::make_shared<UpdaterService>();
    service_->prepare(UpdaterIdentity{kId, "2.1.1", *SemanticVersion::parse("2.1.1"), bundle() / "zemo"},
                      HttpTransportSettings{server_->caFile().string(), std::chrono::seconds(2),
                                            std::chrono::seconds(2), ""},
                      handles_);
    ASSERT_TRUE(service_->initialize(
        {{"endpoints", {server_->url("/files/latest.json")}}, {"pubkey", key_->pubkeySetting()}}));
    registerUpdaterCommands(registry_, service_);
  }

  fs::path bundle() const { return root_ / "ZEMO"; }
  void serve(const std::string& packagePath, const std::string& signature) const {
    writeFile(root_ / "latest.json", Json{{"version", "2.1.2"},
                                          {"notes", "<img src=x onerror=alert(1)>"},
                                          {"url", server_->url(packagePath)},
                                          {"signature", signature}}
                                         .dump());
  }

  CommandOutcome call(const std::string& command, nlohmann::json args, RecordingPage* page = nullptr) {
    CommandInvocation invocation;
    invocation.command = command;
    invocation.args = std::move(args);
    if (page != nullptr) {
      invocation.openChannel = [page](std::uint32_t id) {
        return std::make_unique<HostChannel>(id,
                                             std::shared_ptr<PageScriptSink>(page, [](PageScriptSink*) {}),
                                             std::make_shared<ChannelDataQueue>());
      };
    }
    CommandOutcome result = fail("no answer");
    registry_.find(command)->run(invocation,
                                 [&result](CommandOutcome answer) { result = std::move(answer); });
    return result;
  }
  std::uint32_t checkedRid() {
    const auto found = call("updater.check", nlohmann::json::object());
    EXPECT_TRUE(found) << found.error();
    return found->json().value("rid", 0u);
  }

  TempDir temp_;
  fs::path root_ = temp_.path();
  std::unique_ptr<TestHttpsServer> server_;
  std::unique_ptr<MinisignKey> key_;
  ResourceTable handles_;
  std::shared_ptr<UpdaterService> service_;
  CommandRegistry registry_;
};

TEST_F(UpdaterCommands, FindDownloadAndInstallANewerSignedRelease) {
  const auto found = call("updater.check", nlohmann::json::object());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->json()["version"], "2.1.2");
  EXPECT_EQ(found->json()["currentVersion"], "2.1.1");
  EXPECT_EQ(found->json()["body"], "<img src=x onerror=alert(1)>");  // handed on as data; the page shows text

  RecordingPage page;
  const auto installed = call("updater.downloadAndInstall",
                              {{"rid", found->json()["rid"]}, {"onEvent", "__CHANNEL__:9"}}, &page);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->json().is_null());
  const auto messages = page.messages();
  ASSERT_GE(messages.size(), 3u);
  const auto size = fs::file_size(root_ / "release.tar.gz");
  EXPECT_EQ(messages.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["event"], "Progress");
    received += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, size);
  EXPECT_EQ(messages.back(), (Json{{"event", "Finished"}}));
  EXPECT_TRUE(page.ended());

  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.2");
  EXPECT_EQ(readFile(bundle() / "share" / "NEW"), "2.1.2");
}

TEST_F(UpdaterCommands, DownloadThenInstallWithTwoHandles) {
  const auto rid = checkedRid();
  RecordingPage page;
  const auto bytes = call("updater.download", {{"rid", rid}, {"onEvent", "__CHANNEL__:3"}}, &page);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.1");  // nothing installed yet
  const auto installed = call("updater.install", {{"updateRid", rid}, {"bytesRid", bytes->json()}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.2");
  // The handles are not interchangeable.
  EXPECT_EQ(call("updater.install", {{"updateRid", bytes->json()}, {"bytesRid", rid}}).error(),
            texts::invalidResource(bytes->json().get<std::uint64_t>()));
}

TEST_F(UpdaterCommands, TamperedAndReplayedPackagesAreRefusedAndTheOldBundleStays) {
  struct Case {
    std::string name;
    std::string path;
    std::string signature;
    std::string error;
  };
  std::string tampered = readFile(root_ / "release.tar.gz");
  tampered[tampered.size() / 2] ^= 0x20;
  writeFile(root_ / "tampered.tar.gz", tampered);
  MinisignKey stranger(root_, "stranger");
  const std::vector<Case> cases{
      {"flipped byte", "/files/tampered.tar.gz", key_->sign(root_ / "release.tar.gz"),
       std::string(texts::updater::kVerificationFailed)},
      {"another key", "/files/release.tar.gz", stranger.sign(root_ / "release.tar.gz"),
       std::string(texts::updater::kDifferentKey)},
      // The older release, properly signed, offered under the newer manifest.
      {"replayed older package", "/files/older.tar.gz", key_->sign(root_ / "older.tar.gz"),
       texts::updater::packageVersionDiffers("2.1.0", "2.1.2")},
      {"missing package", "/files/none.tar.gz", key_->sign(root_ / "release.tar.gz"),
       "`Download request failed with status: 404 Not Found`"},
  };
  for (const Case& c : cases) {
    serve(c.path, c.signature);
    RecordingPage page;
    const auto installed =
        call("updater.downloadAndInstall", {{"rid", checkedRid()}, {"onEvent", "__CHANNEL__:1"}}, &page);
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.1") << c.name;
    EXPECT_EQ(readFile(bundle() / "share" / "OLD"), "2.1.1") << c.name;
    EXPECT_TRUE(page.ended()) << c.name;
  }
}

TEST_F(UpdaterCommands, OneInstallationAtATime) {
  serve("/slow/release.tar.gz", key_->sign(root_ / "release.tar.gz"));
  const auto rid = checkedRid();
  RecordingPage first;
  auto running = std::async(std::launch::async, [&] {
    return call("updater.downloadAndInstall", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}}, &first);
  });
  while (first.messages().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RecordingPage second;
  EXPECT_EQ(call("updater.downloadAndInstall", {{"rid", rid}, {"onEvent", "__CHANNEL__:2"}}, &second).error(),
            texts::updater::kInstallRunning);
  EXPECT_EQ(call("updater.install", {{"updateRid", rid}, {"bytesRid", 1}}).error(),
            texts::updater::kInstallRunning);
  // Closing the application stops the download under way.
  service_->onEvent(LifecycleEvent::Exit, "");
  EXPECT_EQ(running.get().error(), texts::updater::kClosing);
  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.1");
}

TEST_F(UpdaterCommands, ABundleThatIsNotOursFailsBeforeTheDownload) {
  fs::remove(bundle() / kBundleMarkerFile);  // a development build tree
  RecordingPage page;
  const auto installed =
      call("updater.downloadAndInstall", {{"rid", checkedRid()}, {"onEvent", "__CHANNEL__:1"}}, &page);
  EXPECT_EQ(installed.error().rfind("Refusing to replace " + bundle().string(), 0), 0u) << installed.error();
  EXPECT_TRUE(page.messages().empty());
  EXPECT_EQ(readFile(bundle() / "share" / "OLD"), "2.1.1");
}

TEST_F(UpdaterCommands, AnOfferedUpdateStaysInstallableAfterLaterChecks) {
  const auto first = checkedRid();
  checkedRid();
  RecordingPage page;
  const auto installed =
      call("updater.downloadAndInstall", {{"rid", first}, {"onEvent", "__CHANNEL__:1"}}, &page);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.2");
}

TEST_F(UpdaterCommands, TheNextStartRemovesWhatAnInterruptedInstallationLeftBesideTheBundle) {
  for (const std::string leftover : {".ZEMO.update-a1B2c3", ".ZEMO.previous-Zz9_x0"}) {
    makeInstalledBundle(root_ / leftover, "2.1.0", kId);
  }
  // Not an installation's: kept.
  const std::vector<std::string> kept{
      ".ZEMO.update-toolong", ".OTHER.update-a1B2c3", ".ZEMO.update-link00", ".ZEMO.update-file00", "ZEMO",
      "release.tar.gz"};
  fs::create_directories(root_ / ".ZEMO.update-toolong");
  fs::create_directories(root_ / ".OTHER.update-a1B2c3");
  fs::create_directory_symlink(root_ / ".OTHER.update-a1B2c3", root_ / ".ZEMO.update-link00");
  writeFile(root_ / ".ZEMO.update-file00", "x");

  UpdaterService restarted;
  ResourceTable handles;
  restarted.prepare(UpdaterIdentity{kId, "2.1.1", *SemanticVersion::parse("2.1.1"), bundle() / "zemo"}, {},
                    handles);
  ASSERT_TRUE(
      restarted.initialize({{"endpoints", nlohmann::json::array()}, {"pubkey", key_->pubkeySetting()}}));
  EXPECT_FALSE(fs::exists(root_ / ".ZEMO.update-a1B2c3"));
  EXPECT_FALSE(fs::exists(root_ / ".ZEMO.previous-Zz9_x0"));
  for (const auto& name : kept) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / name))) << name;
  }
  EXPECT_EQ(readFile(bundle() / "share" / "OLD"), "2.1.1");
}

TEST_F(UpdaterCommands, RefuseArgumentsTheyCannotUse) {
  const auto rid = checkedRid();
  RecordingPage page;
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;
  };
  const std::vector<Case> cases{
      {"updater.downloadAndInstall",
       {{"onEvent", "__CHANNEL__:1"}},
       "invalid args `rid` for command `updater.downloadAndInstall`: command updater.downloadAndInstall "
       "missing required key rid"},
      {"updater.downloadAndInstall",
       {{"rid", rid}, {"onEvent", "not a channel"}},
       "invalid args `onEvent` for command `updater.downloadAndInstall`: expected a channel"},
      {"updater.downloadAndInstall",
       {{"rid", 999}, {"onEvent", "__CHANNEL__:1"}},
       "The resource id 999 is invalid."},
      {"updater.download",
       {{"rid", 4294967296}, {"onEvent", "__CHANNEL__:1"}},
       "The resource id 4294967296 is invalid."},
      {"updater.install", {{"updateRid", rid}, {"bytesRid", 77}}, "The resource id 77 is invalid."},
      {"updater.check",
       {{"headers", {{"X-Injected", "a\r\nHost: evil"}}}},
       "invalid args `headers` for command `updater.check`: expected a list of name and value pairs"},
      {"updater.check",
       {{"timeout", "soon"}},
       "invalid args `timeout` for command `updater.check`: invalid type: string, expected a non-negative "
       "integer"},
  };
  for (const Case& c : cases) {
    const auto result = call(c.command, c.args, &page);
    EXPECT_EQ(result.error(), c.error) << c.command << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace zemo
