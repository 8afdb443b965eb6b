// Installation into a temporary bundle folder: the swap, every refusal, and failures in the middle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/bundle_description.hpp"
#include "core/error_texts.hpp"
#include "hostile_packages.hpp"
#include "unprivileged.hpp"
#include "updater/bundle_installer.hpp"
#include "updater_test_support.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
namespace utext = texts::updater;
using namespace testing;
using Kind = TarEntry::Kind;

// Shared by the installed bundle and the requests; a package or a target with another identifier
// is refused.
const std::string kId = "com.zemohq.quorix.linux";

class BundleInstall : public ::testing::Test {
 protected:
  void SetUp() override { makeInstalledBundle(bundle(), "2.1.1", kId); }

  fs::path bundle() const { return root_ / "ZEMO"; }
  // The parsed version is dereferenced unchecked, so callers must pass a valid version string.
  InstallRequest request(const std::string& version = "2.1.2") const {
    return InstallRequest{bundle(), kId, *SemanticVersion::parse(version)};
  }
  // The old bundle is there, whole, and nothing was left next to it.
  void expectUntouched() const {
    // share/OLD exists only in the installed bundle and share/NEW only in the packages, so these
    // two markers tell which of them is in place.
    EXPECT_EQ(readFile(bundle() / "share" / "OLD"), "2.1.1");
    EXPECT_FALSE(fs::exists(bundle() / "share" / "NEW"));
    EXPECT_EQ(readBundleDescription(bundle())->version, "2.1.1");
    EXPECT_EQ(entriesBesideTheBundle(), std::vector<std::string>{"ZEMO"});
  }
  std::vector<std::string> entriesBesideTheBundle() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are initialised in order of
  // declaration.
  fs::path root_ = temp_.path();
};

TEST_F(BundleInstall, SwapsTheNewBundleIn) {
  // Gives the old folder mode 0750, so that the check further down can show that the new bundle
  // folder takes over the old one's permissions.
  fs::permissions(bundle(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const auto installed =
      installPackage(bytesOf(gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId))), request());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(readFile(bundle() / "share" / "NEW"), "2.1.2");
  // The old marker is gone because the folder is replaced as a whole; new files are not merged
  // into it.
  EXPECT_FALSE(fs::exists(bundle() / "share" / "OLD"));
  const auto description = readBundleDescription(bundle());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->identifier, kId);
  EXPECT_EQ(description->version, "2.1.2");
  EXPECT_EQ(fs::status(bundle() / "zemo").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(bundle()).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entriesBesideTheBundle(), std::vector<std::string>{"ZEMO"});
}

TEST_F(BundleInstall, ExtractedFilesAndFoldersLoseSetuidAndSetgid) {
  auto entries = bundleEntries("ZEMO-2.1.2", "2.1.2", kId);
  // Relies on the order bundleEntries returns: index 1 is the executable and index 2 the
  // description.
  entries[1].mode = 06755;  // the executable
  entries.push_back({"ZEMO-2.1.2/lib/", Kind::Folder, "", 02775});
  entries.push_back({"ZEMO-2.1.2/lib/helper", Kind::File, "x", 04711});
  const auto installed = installPackage(bytesOf(gzipTar(entries)), request());
  ASSERT_TRUE(installed) << installed.error();
  const auto modeOf = [this](const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat((bundle() / name).c_str(), &info), 0) << name;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, which a mask of
    // 0777 would hide from the checks.
    return info.st_mode & 07777;
  };
  EXPECT_EQ(modeOf("zemo"), 0755u);
  // 02775 loses only the setgid bit. Group write stays, although creating a folder under the
  // common umask 022 would have given 0755.
  EXPECT_EQ(modeOf("lib"), 0775u);
  EXPECT_EQ(modeOf("lib/helper"), 0711u);
}

TEST_F(BundleInstall, KeepsLinksInsideThePackageAndLeadingDotFolders) {
  auto entries = bundleEntries("./ZEMO-2.1.2", "2.1.2", kId);
  // A symlink target is resolved from the folder of the link, so "NEW" means share/NEW. The hard
  // link below instead names its target by its full path in the archive, with the leading "./" and
  // the top folder.
  entries.push_back({"./ZEMO-2.1.2/share/latest", Kind::Symlink, "NEW"});
  entries.push_back({"./ZEMO-2.1.2/lib/", Kind::Folder, "", 0755});
  entries.push_back({"./ZEMO-2.1.2/lib/up", Kind::Symlink, "../share/NEW"});
  entries.push_back({"./ZEMO-2.1.2/share/copy", Kind::Hardlink, "./ZEMO-2.1.2/share/NEW"});
  entries.push_back({"./ZEMO-2.1.2/current", Kind::Symlink, "share/latest"});  // a link may end on a link
  const auto installed = installPackage(bytesOf(gzipTar(entries)), request());
  ASSERT_TRUE(installed) << installed.error();
  // The link is kept as a link with its text unchanged; reading through the links below shows that
  // they still resolve after the swap.
  EXPECT_EQ(fs::read_symlink(bundle() / "share" / "latest"), "NEW");
  EXPECT_EQ(readFile(bundle() / "lib" / "up"), "2.1.2");
  EXPECT_EQ(readFile(bundle() / "share" / "copy"), "2.1.2");
  EXPECT_EQ(readFile(bundle() / "current"), "2.1.2");
}

class PackageRefusals : public BundleInstall, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PackageRefusals, TouchNothing) {
  auto entries = bundleEntries("ZEMO-2.1.2", "2.1.2", kId);
  // The extra entries follow a complete and valid bundle, so a refusal is due to them and not to a
  // missing part.
  entries.insert(entries.end(), GetParam().extra.begin(), GetParam().extra.end());
  const auto installed = installPackage(bytesOf(gzipTar(entries)), request());
  ASSERT_FALSE(installed);
  // Only the beginning is compared, so a table row may leave out the tail of a message.
  EXPECT_EQ(installed.error().substr(0, GetParam().error.size()), GetParam().error) << installed.error();
  expectUntouched();
  EXPECT_FALSE(fs::exists(root_ / "escaped"));
  // This path lies outside temp_ and is not cleaned up by the fixture, so a file of that name left
  // by anything else fails the test too.
  EXPECT_FALSE(fs::exists("/tmp/zemo-updater-escaped"));
}

// Googletest needs these names to be unique and made of letters, digits and underscores, which
// binds the names in the table.
INSTANTIATE_TEST_SUITE_P(Table, PackageRefusals, ::testing::ValuesIn(hostilePackages()),
                         [](const auto& info) { return info.param.name; });

TEST_F(BundleInstall, RefusesPackagesThatAreNotTheAnnouncedRelease) {
  struct Case {
    std::string name;
    std::string package;
    std::string error;
  };
  auto noDescription = bundleEntries("ZEMO-2.1.2", "2.1.2", kId);
  // Index 2 is the bundle description; below, index 1 is the executable. Each package lacks just
  // that one entry.
  noDescription.erase(noDescription.begin() + 2);
  auto noExecutable = bundleEntries("ZEMO-2.1.2", "2.1.2", kId);
  noExecutable.erase(noExecutable.begin() + 1);
  // Versions must match in full, including the build part: 2.1.2+7 is refused for 2.1.2, although
  // semantic versioning ranks the two as equal. The cut archive keeps only its first 60 bytes.
  const std::vector<Case> cases{
      // An older signed package replayed under a newer manifest.
      {"older package", gzipTar(bundleEntries("ZEMO-2.1.0", "2.1.0", kId)),
       "The update package holds version 2.1.0, not the announced 2.1.2"},
      {"build differs", gzipTar(bundleEntries("ZEMO", "2.1.2+7", kId)),
       "The update package holds version 2.1.2+7, not the announced 2.1.2"},
      {"other application", gzipTar(bundleEntries("X", "2.1.2", "org.example.other")),
       "The update package is not a bundle of this application"},
      {"no description", gzipTar(noDescription), "The update package is not a bundle of this application"},
      {"no executable", gzipTar(noExecutable), "The update package has no executable zemo"},
      {"not an archive", "this is not a gzip tar", "Could not read the update package"},
      {"cut archive", gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId)).substr(0, 60),
       "Could not read the update package"},
      {"empty archive", gzipTar({}), "The update package is refused: it is empty"},
  };
  for (const Case& c : cases) {
    const auto installed = installPackage(bytesOf(c.package), request());
    // Stops the whole test, because an accepted package would have replaced the bundle that the
    // remaining cases start from.
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().substr(0, c.error.size()), c.error) << c.name << ": " << installed.error();
    // Checked after each case: a refusal must also clear away whatever was staged beside the
    // bundle.
    expectUntouched();
  }
}

TEST_F(BundleInstall, ReplacesOnlyARecognisedBundle) {
  // The package is valid for this application, so each refusal below comes from the target alone.
  const std::string package = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
  // A development build tree: no bundle description.
  fs::create_directories(root_ / "build");
  writeFile(root_ / "build" / "zemo", "binary", 0755);
  // Another application's bundle.
  makeInstalledBundle(root_ / "other", "2.1.1", "org.example.other");
  // A link to the bundle is replaced through its target, never as the link.
  fs::create_directory_symlink(bundle(), root_ / "link");
  for (const fs::path& target :
       {root_ / "build", root_ / "other", root_ / "missing", fs::path("/usr/bin"), fs::path("/")}) {
    const auto installed =
        installPackage(bytesOf(package), InstallRequest{target, kId, *SemanticVersion::parse("2.1.2")});
    ASSERT_FALSE(installed) << target;
    // Finding the text at position 0 means the message starts with it; the rest depends on the
    // target.
    EXPECT_EQ(installed.error().rfind("Refusing to replace ", 0), 0u) << installed.error();
  }
  EXPECT_EQ(readFile(root_ / "build" / "zemo"), "binary");
  EXPECT_EQ(readBundleDescription(root_ / "other")->identifier, "org.example.other");
  EXPECT_EQ(readFile(bundle() / "share" / "OLD"), "2.1.1");

  const auto throughLink =
      installPackage(bytesOf(package), InstallRequest{root_ / "link", kId, *SemanticVersion::parse("2.1.2")});
  ASSERT_TRUE(throughLink) << throughLink.error();
  // The link itself survives and still leads to the bundle. Swapping at the link's own path would
  // have put a folder in its place and left the old bundle where it was.
  EXPECT_TRUE(fs::is_symlink(root_ / "link"));
  EXPECT_EQ(readFile(bundle() / "share" / "NEW"), "2.1.2");
}

TEST_F(BundleInstall, RefusesABundleThatHoldsTheData) {
  // Started with `-d` naming a folder inside the bundle: replacing the bundle would delete the vault.
  writeFile(bundle() / "data" / "_zemo_storage_" / "secrets.txt", "{}");
  const auto installed =
      installPackage(bytesOf(gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId))), request());
  // The data folder sits one level down, under data, so looking only at the top level of the
  // bundle would miss it. The message names both the bundle and the folder found.
  EXPECT_EQ(installed.error(),
            texts::updater::holdsData(bundle().string(), (bundle() / "data" / "_zemo_storage_").string()));
  EXPECT_EQ(readFile(bundle() / "data" / "_zemo_storage_" / "secrets.txt"), "{}");
  expectUntouched();
}

// Swap steps that fail where a test says, and note every step in order.
class FailingSteps final : public SwapSteps {
 public:
  // Without a root, absolute paths have no relative form and are noted with an empty name. Tests
  // that read paths from the journal, or set failSyncOf, must pass the root.
  explicit FailingSteps(fs::path root = {}) : root_(std::move(root)) {}

  bool exchangeSupported = true;
  bool failExchange = false;
  // At 0 no rename fails, since the counter is raised before it is compared and so starts at 1.
  int failRenameNumber = 0;  // 1: the first rename fails, 2: the second
  bool failRemovingOld = false;
  std::string failSyncOf;  // a path as the journal names it
  int renames = 0;
  // "sync <path>", "exchange", "rename", "remove <path>": paths relative to the root, the staged folder
  // named "<staged>", the root itself ".".
  std::vector<std::string> journal;

  Result<void> exchange(const fs::path& a, const fs::path& b, bool& supported) override {
    // Noted before the outcome is decided, so failed attempts appear in the journal too.
    journal.emplace_back("exchange");
    if (!exchangeSupported) {
      // Unsupported tells the installer to fall back to renames, whereas a failure with supported
      // set to true ends the installation.
      supported = false;
      return fail("Invalid argument");
    }
    if (failExchange) {
      supported = true;
      return fail("Permission denied");
    }
    return SwapSteps::exchange(a, b, supported);
  }
  Result<void> rename(const fs::path& from, const fs::path& to) override {
    journal.emplace_back("rename");
    // Failed calls count as well, and the equality matches just once, so a rename made afterwards
    // to put the old bundle back goes through.
    if (++renames == failRenameNumber) {
      return fail("Input/output error");
    }
    return SwapSteps::rename(from, to);
  }
  Result<void> removeAll(const fs::path& path) override {
    journal.push_back("remove " + named(path));
    // Looks at the content and not at the path, because after a swap the old bundle sits under
    // another name. Removing a folder without the old marker still works.
    if (failRemovingOld && fs::exists(path / "share" / "OLD")) {
      return fail("Device or resource busy");
    }
    return SwapSteps::removeAll(path);
  }
  Result<void> sync(const fs::path& path, bool folder) override {
    journal.push_back("sync " + named(path));
    // The check for an empty string matters: without a root, names are empty too, and each sync
    // would then fail by default.
    if (!failSyncOf.empty() && named(path) == failSyncOf) {
      return fail(utext::notSynced(path.string(), "Input/output error"));
    }
    return SwapSteps::sync(path, folder);
  }

 private:
  // The staged folder's name has a varying ending, so it is replaced to give the journal fixed
  // text: ".ZEMO.update-abc/share/NEW" becomes "<staged>/share/NEW".
  std::string named(const fs::path& path) const {
    const std::string relative = path.lexically_relative(root_).string();
    const auto staged = relative.find(".ZEMO.update-");
    // Covers a name that is not found as well as one found further inside the path; both are
    // returned unchanged.
    if (staged != 0) {
      return relative;
    }
    const auto end = relative.find('/');
    return "<staged>" + (end == std::string::npos ? std::string() : relative.substr(end));
  }
  fs::path root_;
};

TEST_F(BundleInstall, EveryStagedFileAndFolderIsOnTheDiskBeforeTheSwapAndTheSwapBeforeTheOldCopyGoes) {
  auto entries = bundleEntries("ZEMO-2.1.2", "2.1.2", kId);
  entries.push_back({"ZEMO-2.1.2/lib/", Kind::Folder, "", 0755});
  entries.push_back({"ZEMO-2.1.2/lib/deep/", Kind::Folder, "", 0755});
  entries.push_back({"ZEMO-2.1.2/lib/deep/data", Kind::File, "x", 0644});
  entries.push_back({"ZEMO-2.1.2/lib/up", Kind::Symlink, "../share/NEW"});
  FailingSteps steps(root_);
  const auto installed = installPackage(bytesOf(gzipTar(entries)), request(), steps);
  ASSERT_TRUE(installed) << installed.error();

  const auto exchange = std::find(steps.journal.begin(), steps.journal.end(), "exchange");
  ASSERT_NE(exchange, steps.journal.end());
  std::vector<std::string> before(steps.journal.begin(), exchange);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.back(), "sync <staged>");  // its own folder last
  // The order among the other entries is not part of the rule, so only the last one is checked by
  // position. The symlink lib/up is missing from the list because it gets no sync of its own.
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::string>{"sync <staged>", "sync <staged>/bundle.json",
                                              "sync <staged>/lib", "sync <staged>/lib/deep",
                                              "sync <staged>/lib/deep/data", "sync <staged>/share",
                                              "sync <staged>/share/NEW", "sync <staged>/zemo"}));
  // After the exchange the staged name holds the old bundle, so "remove <staged>" deletes the old
  // copy. It comes after the sync of the parent folder, which makes the exchange itself durable.
  EXPECT_EQ(std::vector<std::string>(exchange, steps.journal.end()),
            (std::vector<std::string>{"exchange", "sync .", "remove <staged>"}));
}

TEST_F(BundleInstall, AFileThatCannotReachTheDiskStopsTheInstallationBeforeTheSwap) {
  const std::string package = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
  // One file, one inner folder and the staged folder itself, the last being the final sync before
  // the exchange.
  for (const std::string& failing : {"<staged>/zemo", "<staged>/share", "<staged>"}) {
    SCOPED_TRACE(failing);
    FailingSteps steps(root_);
    steps.failSyncOf = failing;
    const auto installed = installPackage(bytesOf(package), request(), steps);
    EXPECT_EQ(installed.error().rfind(std::string(utext::kMoveFailed) + ": cannot write ", 0), 0u)
        << installed.error();
    EXPECT_NE(installed.error().find("Input/output error"), std::string::npos);
    EXPECT_EQ(std::count(steps.journal.begin(), steps.journal.end(), "exchange"), 0);
    // Also shows that the staged folder was removed after the failure.
    expectUntouched();
  }
}

TEST_F(BundleInstall, ASwapNotYetOnTheDiskKeepsTheOldCopy) {
  FailingSteps steps(root_);
  // The root is synced only after the exchange, so the new bundle is already in place when this
  // fails, and the installation still counts as done.
  steps.failSyncOf = ".";
  const auto installed =
      installPackage(bytesOf(gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId))), request(), steps);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(readFile(bundle() / "share" / "NEW"), "2.1.2");
  EXPECT_EQ(entriesBesideTheBundle().size(), 2u);  // a power cut may yet bring it back under the old name
  // The journal ends with the failed sync: removing the old copy was not even tried.
  EXPECT_EQ(steps.journal.back(), "sync .");
}

TEST(SwapStepsSync, FlushesFilesAndFoldersAndSaysWhatFailed) {
  TempDir temp;
  writeFile(temp.path() / "file", "x");
  // The real steps, without the failing subclass, so actual files and system error texts are
  // involved.
  SwapSteps steps;
  EXPECT_TRUE(steps.sync(temp.path() / "file", false));
  EXPECT_TRUE(steps.sync(temp.path(), true));
  const auto missing = steps.sync(temp.path() / "gone", false);
  EXPECT_EQ(missing.error(), utext::notSynced((temp.path() / "gone").string(), "No such file or directory"));
  // The folder flag has to match what the path is; a plain file passed as a folder is an error.
  EXPECT_FALSE(steps.sync(temp.path() / "file", true));  // not a folder
}

TEST_F(BundleInstall, AFailureInTheMiddleOfTheSwapLeavesTheOldBundle) {
  // The blocks share one installed bundle. The first three must leave version 2.1.1 in place for
  // the next, and the one that succeeds has to stay last.
  const std::string package = gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId));
  {
    FailingSteps steps;  // the exchange itself fails
    steps.failExchange = true;
    const auto installed = installPackage(bytesOf(package), request(), steps);
    EXPECT_EQ(installed.error(), std::string(utext::kMoveFailed) + ": Permission denied");
    expectUntouched();
  }
  {
    FailingSteps steps;  // no exchange on this file system; moving the bundle aside fails
    steps.exchangeSupported = false;
    steps.failRenameNumber = 1;
    EXPECT_FALSE(installPackage(bytesOf(package), request(), steps));
    expectUntouched();
  }
  {
    FailingSteps steps;  // the bundle was moved aside, the new one cannot be moved in: it goes back
    steps.exchangeSupported = false;
    steps.failRenameNumber = 2;
    const auto installed = installPackage(bytesOf(package), request(), steps);
    EXPECT_EQ(installed.error(), std::string(utext::kMoveFailed) + ": Input/output error");
    // Moving the old bundle aside, the failed move of the new one, and moving the old one back
    // make three.
    EXPECT_EQ(steps.renames, 3);
    expectUntouched();
  }
  {
    FailingSteps steps;  // without an exchange, two renames do it
    steps.exchangeSupported = false;
    const auto installed = installPackage(bytesOf(package), request(), steps);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(readFile(bundle() / "share" / "NEW"), "2.1.2");
    // The renames leave neither the staged folder nor the old copy behind.
    EXPECT_EQ(entriesBesideTheBundle(), std::vector<std::string>{"ZEMO"});
  }
}

TEST_F(BundleInstall, AnOldCopyThatCannotBeRemovedDoesNotUndoTheUpdate) {
  FailingSteps steps;
  // Here the removal is tried and fails, while after a failed sync of the root it is not tried at
  // all. Both end in success with two entries in the folder.
  steps.failRemovingOld = true;
  const auto installed =
      installPackage(bytesOf(gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId))), request(), steps);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(readFile(bundle() / "share" / "NEW"), "2.1.2");
  EXPECT_EQ(entriesBesideTheBundle().size(), 2u);  // the old copy stays beside it
}

TEST_F(BundleInstall, AFolderTheUserMayNotWriteFailsClearly) {
  // Readable by everyone (the unprivileged user included), writable by no one but root.
  fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const PackageBytes package = bytesOf(gzipTar(bundleEntries("ZEMO-2.1.2", "2.1.2", kId)));
  // Root is not held back by permission bits, so the installation has to run as an ordinary user
  // to fail. The lambda returns the error text, empty on success.
  const std::string error = asUnprivileged([&] {
    const auto installed = installPackage(package, request());
    return installed ? std::string() : installed.error();
  });
  // Write permission has to come back before the fixture ends, or an ordinary user could not
  // delete the temporary folder's contents.
  fs::permissions(root_, fs::perms::owner_all);
  EXPECT_EQ(error, utext::notWritable(bundle().string())) << (error.empty() ? "installed" : error);
  expectUntouched();
}

}  // namespace
}  // namespace zemo
