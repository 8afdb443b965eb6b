// A bundle the user may not write (a root-owned installation): the updater, running as that user, hands
// the verified package to the bundle's own installer through the administrator's prompt (a stand-in here),
// and the installer, running as root, checks it all again before the exchange.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/bundle_description.hpp"
#include "core/error_texts.hpp"
#include "fake_http_client.hpp"
#include "hostile_packages.hpp"
#include "platform/posix/run_with_input.hpp"
#include "unprivileged.hpp"
#include "updater/updater.hpp"
#include "updater_test_support.hpp"

#ifndef ZEMO_UPDATE_INSTALLER
#error "ZEMO_UPDATE_INSTALLER names the built installer"
#endif

namespace zemo {
namespace {

namespace fs = std::filesystem;
namespace utext = texts::updater;
using namespace testing;
using Kind = TarEntry::Kind;

const std::string kId = "com.zemohq.quorix.linux";
const std::string kFeed = "https://u.example/latest.json";
const std::string kPackage = "https://u.example/release.tar.gz";
constexpr auto readableByAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class UnwritableBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the bundle is root's, the updater runs as nobody, the installer as root";
    }
    makeInstalledBundle(bundle(), "2.1.1", kId);
    fs::copy_file(ZEMO_UPDATE_INSTALLER, installer());
    fs::permissions(root_, readableByAll);
    // The test build of the installer takes the release key from here; the product's is compiled in.
    ::setenv("ZEMO_TEST_RELEASE_KEY", key_.pubkeySetting().c_str(), 1);
    const std::string package = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
    http_.serve(kFeed, {200, R"({"version": "2.1.2", "url": ")" + kPackage + R"(", "signature": ")" +
                                 signed_(package) + R"("})"});
    http_.serve(kPackage, {200, package});
    settings_ = UpdaterSettings{{kFeed}, key_.pubkeySetting()};
    settings_.elevation = {standIn().string()};
  }

  fs::path bundle() const { return root_ / "ZEMO"; }
  fs::path installer() const { return bundle() / kUpdateInstallerName; }
  fs::path standIn() const { return root_ / "stand-in-pkexec"; }
  fs::path spool() const { return root_ / "spool"; }

  // The manifest's signature of the package, made with `key`.
  std::string signed_(const std::string& package, const MinisignKey* key = nullptr) const {
    writeFile(signing_ / "package.tar.gz", package);
    return (key != nullptr ? *key : key_).sign(signing_ / "package.tar.gz");
  }

  // The installer as root, as the administrator's prompt starts it: the signature's line, then the package.
  ProgramOutcome runInstaller(const std::string& version, const std::string& package,
                              const std::string& signature) const {
    const std::string input = signature + "\n" + package;
    auto outcome = runWithInput({installer().string(), version},
                                {{reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}});
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome ? *outcome : ProgramOutcome{};
  }

  void expectUntouched() const {
    EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.1");
    EXPECT_EQ(readFile(bundle() / "share" / "OLD"), "2.1.1");
    EXPECT_FALSE(fs::exists(bundle() / "share" / "NEW"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& name) { return name[0] == '.'; }), 0);
  }

  // Checks and installs as "nobody", who may not write the bundle; the failure text, or "" once installed,
  // and " (downloaded)" when the package was fetched.
  std::string updateAsUnprivileged() {
    return asUnprivileged([this] {
      ResourceTable handles;
      Updater updater(settings_,
                      UpdaterIdentity{kId, "2.1.1", *SemanticVersion::parse("2.1.1"), bundle() / "zemo"},
                      http_, handles, &runWithInput);
      const auto offered = updater.check();
      if (!offered || offered->is_null()) {
        return std::string("no update offered");
      }
      NoProgress progress;
      const auto installed = updater.downloadAndInstall((*offered)["rid"].get<std::uint32_t>(), progress);
      const std::string outcome = installed ? std::string() : installed.error();
      return outcome + (http_.requests.size() > 1 ? " (downloaded)" : "");
    });
  }

  struct NoProgress final : UpdateProgress {
    void started(std::optional<std::uint64_t>) override {}
    void progress(std::uint64_t) override {}
    void finished() override {}
  };

  TempDir temp_;
  TempDir signing_;
  MinisignKey key_{signing_.path()};
  fs::path root_ = temp_.path();
  FakeHttpClient http_;
  UpdaterSettings settings_;
};

TEST_F(UnwritableBundle, TheInstallerAsRootRefusesEveryHostilePackage) {
  auto cases = hostilePackages();
  for (auto& hostile : cases) {
    auto entries = bundleEntries("ZEMO-2.1.2", "2.1.2", kId);
    entries.insert(entries.end(), hostile.extra.begin(), hostile.extra.end());
    hostile.extra = std::move(entries);
  }
  cases.push_back({"OtherApplication", bundleEntries("X", "2.1.2", "org.example.other"),
                   "The update package is not a bundle of this application"});
  cases.push_back({"OlderRelease", bundleEntries("ZEMO-2.1.0", "2.1.0", kId),
                   utext::packageVersionDiffers("2.1.0", "2.1.2")});
  for (const Refusal& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    const std::string package = gzipTar(hostile.extra);
    const ProgramOutcome outcome = runInstaller("2.1.2", package, signed_(package));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorOutput.rfind(hostile.error, 0), 0u) << outcome.errorOutput;
    expectUntouched();
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/zemo-updater-escaped"));
  }
  // A signed release, announced as another version than it holds.
  const std::string release = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
  const ProgramOutcome mislabelled = runInstaller("2.1.3", release, signed_(release));
  EXPECT_EQ(mislabelled.errorOutput, utext::packageVersionDiffers("2.1.2", "2.1.3") + "\n");
  expectUntouched();
}

TEST_F(UnwritableBundle, TheInstallerAsRootInstallsOnlyWhatTheReleaseKeySigned) {
  // Anyone may start the installer and hand it bytes; the administrator's yes must not install a package
  // the release key did not sign, however well it is made.
  const std::string forged = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
  const MinisignKey otherKey(signing_.path(), "other");
  std::string tampered = forged;
  tampered[tampered.size() / 2] ^= 1;
  const struct {
    std::string name;
    std::string signature;
    std::string package;
    std::string error;
  } cases[] = {
      {"other key", signed_(forged, &otherKey), forged, std::string(utext::kDifferentKey)},
      {"changed bytes", signed_(forged), tampered, std::string(utext::kVerificationFailed)},
      {"no signature", "", forged, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramOutcome outcome = runInstaller("2.1.2", c.package, c.signature);
    EXPECT_EQ(outcome.exitStatus, 1);
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.errorOutput, c.error + "\n");
    }
    expectUntouched();
  }
  // No line break at all: the bytes are not taken as a signature.
  const std::string bare = forged;
  auto outcome = runWithInput({installer().string(), "2.1.2"},
                              {{reinterpret_cast<const std::uint8_t*>(bare.data()), bare.size()}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exitStatus, 1);
  expectUntouched();
  // The release key's own signature installs it.
  EXPECT_EQ(runInstaller("2.1.2", forged, signed_(forged)).exitStatus, 0);
  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.2");
}

TEST_F(UnwritableBundle, NoBundleIsReplacedAsRootInAFolderOthersMayChange) {
  // Whoever may change the folder that holds the bundle may swap root's half-made copy for a link while
  // the installer works on it (its mode is set by path), or swap the installer itself.
  const std::string release = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
  writeFile(standIn(), "#!/bin/sh\nexit 0\n", 0755);
  const struct {
    std::string name;
    fs::perms mode;
    uid_t owner;
  } cases[] = {
      {"writable by all", fs::perms::all, 0},
      {"writable by its group", readableByAll | fs::perms::group_write, 0},
      {"another user's", readableByAll, 65534},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(root_, c.mode);
    ASSERT_EQ(::chown(root_.c_str(), c.owner, 0), 0);
    const ProgramOutcome outcome = runInstaller("2.1.2", release, signed_(release));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.errorOutput, utext::othersMayChange(bundle().string(), root_.string()) + "\n");
    // The updater knows before the download that the prompt would be of no use.
    EXPECT_EQ(updateAsUnprivileged(), utext::othersMayChange(bundle().string(), root_.string()));
    expectUntouched();
  }
  // A sticky folder lets no one else rename root's entries.
  fs::permissions(root_, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(::chown(root_.c_str(), 0, 0), 0);
  EXPECT_EQ(runInstaller("2.1.2", release, signed_(release)).exitStatus, 0);
  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.2");
}

TEST_F(UnwritableBundle, TheInstallerReplacesOnlyTheBundleItLiesIn) {
  fs::create_directories(root_ / "elsewhere");
  fs::copy_file(installer(), root_ / "elsewhere" / kUpdateInstallerName);
  const std::string package = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
  const std::string input = signed_(package) + "\n" + package;
  auto outcome = runWithInput({(root_ / "elsewhere" / kUpdateInstallerName).string(), "2.1.2"},
                              {{reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exitStatus, 1);
  EXPECT_EQ(outcome->errorOutput.rfind("Refusing to replace " + (root_ / "elsewhere").string(), 0), 0u)
      << outcome->errorOutput;
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "bundle.json"));
  expectUntouched();
}

TEST_F(UnwritableBundle, AnAdministratorsYesInstallsTheVerifiedRelease) {
  // The stand-in hands its command line and input to this test, which runs them as root (as pkexec
  // would once the password is given).
  fs::create_directories(spool());
  fs::permissions(spool(), fs::perms::all);
  writeFile(standIn(),
            "#!/bin/sh\nspool='" + spool().string() +
                "'\ncat > \"$spool/input\"\nprintf '%s\\n' \"$@\" > \"$spool/args.part\"\n"
                "mv \"$spool/args.part\" \"$spool/args\"\n"
                "while [ ! -e \"$spool/status\" ]; do sleep 0.05; done\n"
                "cat \"$spool/errors\" >&2\nexit \"$(cat \"$spool/status\")\"\n",
            0755);
  writeFile(root_ / ("." + std::string("ZEMO.update-a1b2c3")) / "half", "left by a cut installation");
  std::atomic<bool> done{false};
  std::vector<std::string> asked;
  std::thread administrator([&] {
    while (!done && !fs::exists(spool() / "args")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done) {
      return;
    }
    asked = linesOf(readFile(spool() / "args"));
    const std::string input = readFile(spool() / "input");
    auto outcome = runWithInput(asked, {{reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}});
    writeFile(spool() / "errors", outcome ? outcome->errorOutput : outcome.error());
    writeFile(spool() / "status.part", std::to_string(outcome ? outcome->exitStatus : 1));
    fs::rename(spool() / "status.part", spool() / "status");
  });
  const std::string outcome = updateAsUnprivileged();
  done = true;
  administrator.join();

  EXPECT_EQ(outcome, " (downloaded)");
  EXPECT_EQ(asked, (std::vector<std::string>{installer().string(), "2.1.2"}));
  EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.2");
  EXPECT_EQ(readFile(bundle() / "share" / "NEW"), "2.1.2");
  EXPECT_FALSE(fs::exists(root_ / ".ZEMO.update-a1b2c3"));
}

TEST_F(UnwritableBundle, ARefusedPromptOrAMissingOneLeavesTheOldBundleAndSaysSo) {
  struct Case {
    std::string name;
    std::string standIn;  // the stand-in's script; empty: there is none
    std::string outcome;
  };
  const std::vector<Case> cases{
      {"dismissed", "#!/bin/sh\ncat >/dev/null\nexit 126\n",
       std::string(utext::kPromptDismissed) + " (downloaded)"},
      {"not authorised",
       "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
       utext::promptRefused("Error executing command as another user: Not authorized") + " (downloaded)"},
      {"the installer fails",
       "#!/bin/sh\necho 'Could not extract the update package: disk full' >&2\nexit 1\n",
       "Could not extract the update package: disk full (downloaded)"},
      {"yes, but nothing installed", "#!/bin/sh\nexit 0\n", utext::installerFailed(0) + " (downloaded)"},
      // Known before the download: no prompt to be had.
      {"no prompt", "", utext::noElevation(bundle().string(), standIn().string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(standIn());
    if (!c.standIn.empty()) {
      writeFile(standIn(), c.standIn, 0755);
    }
    EXPECT_EQ(updateAsUnprivileged(), c.outcome);
    expectUntouched();
  }
  // A bundle without its installer: known before the download too.
  fs::remove(installer());
  writeFile(standIn(), "#!/bin/sh\nexit 0\n", 0755);
  EXPECT_EQ(updateAsUnprivileged(), utext::noInstaller(bundle().string(), installer().string()));
  expectUntouched();
}

}  // namespace
}  // namespace zemo
