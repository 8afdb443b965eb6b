// updater.check against a table of feed answers: the manifest rules, the template order and the handles.
#include <gtest/gtest.h>

#include "core/error_texts.hpp"
#include "fake_http_client.hpp"
#include "updater/updater.hpp"

namespace zemo {
namespace {

namespace utext = texts::updater;
using testing::FakeHttpClient;
using Json = nlohmann::ordered_json;

const std::string kFeed = "https://u.example/linux/latest.json";
const std::string kArch = buildTargetValues("2.1.1").arch;
const std::string kKey = "linux-" + kArch;

UpdaterIdentity identity() {
  return UpdaterIdentity{"com.zemohq.quorix.linux", "2.1.1", *SemanticVersion::parse("2.1.1"),
                         std::filesystem::path("/opt/zemo/zemo")};
}

Updater makeUpdater(FakeHttpClient& http, ResourceTable& handles,
                    std::vector<std::string> endpoints = {"https://u.example/{{target}}/latest.json"}) {
  return Updater(UpdaterSettings{std::move(endpoints), "unused"}, identity(), http, handles);
}

std::string package(const std::string& name = "p") {
  return R"({"url": "https://u.example/)" + name + R"(.tar.gz", "signature": "c2ln"})";
}

struct CheckCase {
  std::string name;
  FakeHttpClient::Answer answer;
  std::string offered;  // the offered version; "null": no update; else empty and `error` set
  std::string error = "";
};

class CheckCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckCases, AnswerAsTheFeedSays) {
  const CheckCase& c = GetParam();
  FakeHttpClient http;
  http.serve(kFeed, c.answer);
  ResourceTable handles;
  Updater updater = makeUpdater(http, handles);
  const auto answer = updater.check();
  if (!c.error.empty()) {
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error().substr(0, c.error.size()), c.error);
    return;
  }
  ASSERT_TRUE(answer) << answer.error();
  if (c.offered == "null") {
    EXPECT_TRUE(answer->is_null()) << answer->dump();
    EXPECT_EQ(handles.size(), 0u);
  } else {
    ASSERT_TRUE(answer->is_object());
    EXPECT_EQ((*answer)["version"], c.offered);
    EXPECT_EQ(handles.size(), 1u);
  }
}

FakeHttpClient::Answer ok(const std::string& body) { return {200, body, ""}; }

INSTANTIATE_TEST_SUITE_P(
    Table, CheckCases,
    ::testing::Values(
        CheckCase{"NoContent", {204, "not read", ""}, "null"},
        CheckCase{"NotFound", {404, "", ""}, "", std::string(utext::kNoValidRelease)},
        CheckCase{"ServerError", {500, "", ""}, "", std::string(utext::kNoValidRelease)},
        CheckCase{"Unreachable",
                  {0, "", "error sending request for url (x): Couldn't connect"},
                  "",
                  "error sending request for url (x): Couldn't connect"},
        CheckCase{"LeadingV",
                  ok(R"({"version": "v2.1.2", "platforms": {")" + kKey + R"(": )" + package() + "}}"),
                  "2.1.2"},
        CheckCase{"SameVersion",
                  ok(R"({"version": "2.1.1", "platforms": {")" + kKey + R"(": )" + package() + "}}"), "null"},
        CheckCase{"OlderVersion",
                  ok(R"({"version": "2.0.9", "url": "https://u.example/p", "signature": "s"})"), "null"},
        CheckCase{"BuildMetadataRanksHigher",
                  ok(R"({"version": "2.1.1+1", "platforms": {")" + kKey + R"(": )" + package() + "}}"),
                  "2.1.1+1"},
        CheckCase{"PreReleaseOfTheRunningVersion",
                  ok(R"({"version": "2.1.1-rc.1", "url": "https://u.example/p", "signature": "s"})"), "null"},
        CheckCase{"NameInPlaceOfVersion",
                  ok(R"({"name": "2.2.0", "url": "https://u.example/p", "signature": "s"})"), "2.2.0"},
        CheckCase{"OtherPlatformsOnlyEvenWhenNotNewer",
                  ok(R"({"version": "2.1.1", "platforms": {"darwin-x86_64": )" + package() +
                     ", \"linux-riscv64\": " + package() + "}}"),
                  "", utext::noFallbackPlatform({kKey + "-folder", kKey})},
        CheckCase{"NoPlatformsNoSignature", ok(R"({"version": "2.1.2", "url": "https://u.example/p"})"), "",
                  std::string(utext::kSignatureNotSet)},
        CheckCase{"NoPlatformsNoUrl", ok(R"({"version": "2.1.2", "signature": "s"})"), "",
                  std::string(utext::kUrlNotSet)},
        CheckCase{"PlatformEntryWithoutUrl",
                  ok(R"({"version": "2.1.2", "platforms": {")" + kKey + R"(": {"signature": "s"}}})"), "",
                  std::string(utext::kUrlNotSet)},
        CheckCase{"RelativeUrl", ok(R"({"version": "2.1.2", "url": "p.tar.gz", "signature": "s"})"), "",
                  utext::invalidUrl("url", "p.tar.gz")},
        CheckCase{"PlainHttpPackage",
                  ok(R"({"version": "2.1.2", "url": "http://u.example/p", "signature": "s"})"), "",
                  utext::insecurePackageUrl("http://u.example/p")},
        CheckCase{"MissingVersion", ok(R"({"url": "https://u.example/p", "signature": "s"})"), "",
                  std::string(utext::kVersionNotSet)},
        CheckCase{"NotASemanticVersion",
                  ok(R"({"version": "latest", "url": "https://u.example/p", "signature": "s"})"), "",
                  utext::invalidVersion("latest")},
        CheckCase{
            "BadPubDate",
            ok(R"({"version": "2.1.2", "pub_date": "2024-13-01T00:00:00Z", "url": "https://u.example/p", "signature": "s"})"),
            "", utext::invalidPubDate("invalid month")},
        CheckCase{"NotesOfTheWrongType",
                  ok(R"({"version": "2.1.2", "notes": 7, "url": "https://u.example/p", "signature": "s"})"),
                  "", utext::invalidField("notes", "a string")},
        CheckCase{"NotJson", ok("<html>502 Bad Gateway</html>"), "", utext::invalidJson("")},
        CheckCase{"NotAnObject", ok("[1, 2]"), "", "invalid type for `the updater response`"}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateCheck, AnswersTheMetadataOfTheRelease) {
  FakeHttpClient http;
  const std::string manifest =
      R"({"version": "v2.2.0", "notes": "Faster <b>sync</b>", "pub_date": "2024-05-01T12:30:00.5+00:00", "extra": [1], "platforms": {")" +
      kKey + R"(": )" + package("generic") + R"(, ")" + kKey + R"(-folder": )" + package("folder") + "}}";
  http.serve(kFeed, ok(manifest));
  ResourceTable handles;
  Updater updater = makeUpdater(http, handles);
  const auto answer = updater.check();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["currentVersion"], "2.1.1");
  EXPECT_EQ((*answer)["version"], "2.2.0");
  EXPECT_EQ((*answer)["date"], "2024-05-01T12:30:00.5Z");
  EXPECT_EQ((*answer)["body"], "Faster <b>sync</b>");
  EXPECT_EQ((*answer)["rawJson"], Json::parse(manifest));
  const auto pending = handles.get<PendingUpdate>((*answer)["rid"].get<std::uint32_t>());
  ASSERT_TRUE(pending);
  // The bundle-type key comes first.
  EXPECT_EQ(pending->package.url, "https://u.example/folder.tar.gz");
  EXPECT_EQ(pending->bundle, "/opt/zemo");
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].maxBodyBytes, kManifestLimit);
  EXPECT_EQ(http.requests[0].headers,
            (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"}}));

  const auto none =
      updater.check(CheckOptions{{{"accept", "text/json"}}, std::chrono::milliseconds(5000), "", {}, false});
  ASSERT_TRUE(none);
  EXPECT_EQ(http.requests[1].headers,
            (std::vector<std::pair<std::string, std::string>>{{"accept", "text/json"}}));
  EXPECT_EQ(http.requests[1].timeout, std::chrono::milliseconds(5000));
}

TEST(UpdateCheck, TemplatesAreTriedInOrder) {
  const std::string good = R"({"version": "2.1.2", "url": "https://u.example/p", "signature": "s"})";
  struct Order {
    FakeHttpClient::Answer first;
    std::string expected;  // version offered, "null", or the start of the failure text
  };
  for (const Order& order : {
           Order{{404, "", ""}, "2.1.2"},                     // next template answers
           Order{{0, "", "unreachable"}, "2.1.2"},            // next template answers
           Order{{200, R"({"version": "x"})", ""}, "2.1.2"},  // a bad manifest is passed over
           Order{{204, "", ""}, "null"},                      // no update, whatever comes next
       }) {
    FakeHttpClient http;
    http.serve("https://a.example/linux", order.first);
    http.serve("https://b.example/linux", ok(good));
    ResourceTable handles;
    Updater updater =
        makeUpdater(http, handles, {"https://a.example/{{target}}", "https://b.example/{{target}}"});
    const auto answer = updater.check();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(order.expected == "null" ? Json(nullptr) : Json(order.expected),
              answer->is_null() ? Json(nullptr) : (*answer)["version"]);
  }
  // A 404 after a transport failure keeps the transport failure as the answer.
  FakeHttpClient http;
  http.serve("https://a.example/linux", {0, "", "a is down"});
  http.serve("https://b.example/linux", {404, "", ""});
  ResourceTable handles;
  Updater updater =
      makeUpdater(http, handles, {"https://a.example/{{target}}", "https://b.example/{{target}}"});
  EXPECT_EQ(updater.check().error(), "a is down");
  Updater none = makeUpdater(http, handles, {});
  EXPECT_EQ(none.check().error(), utext::kNoEndpoints);
}

TEST(UpdateCheck, EachCheckAddsItsHandleAndEarlierOffersStayValid) {
  FakeHttpClient http;
  http.serve(kFeed, ok(R"({"version": "2.1.2", "url": "https://u.example/p", "signature": "s"})"));
  ResourceTable handles;
  Updater updater = makeUpdater(http, handles);
  const auto first = updater.check();
  const auto second = updater.check();
  ASSERT_TRUE(first && second);
  EXPECT_NE((*first)["rid"], (*second)["rid"]);
  // A failed check, and one that finds nothing, leave every offered update in place.
  http.serve(kFeed, {0, "", "down"});
  EXPECT_FALSE(updater.check());
  http.serve(kFeed, {204, "", ""});
  EXPECT_TRUE(updater.check());
  EXPECT_EQ(handles.size(), 2u);
  for (const auto& offer : {first, second}) {
    const auto pending = handles.get<PendingUpdate>((*offer)["rid"].get<std::uint32_t>());
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version.toString(), "2.1.2");
  }
}

TEST(UpdateCheck, OptionsChooseTheTargetAndAllowDowngrades) {
  FakeHttpClient http;
  http.serve(kFeed, ok(R"({"version": "2.0.0", "platforms": {"custom": )" + package() + "}}"));
  ResourceTable handles;
  Updater updater = makeUpdater(http, handles);
  CheckOptions options;
  options.target = "custom";
  const auto older = updater.check(options);
  ASSERT_TRUE(older) << older.error();
  EXPECT_TRUE(older->is_null());
  options.allowDowngrades = true;
  const auto downgrade = updater.check(options);
  ASSERT_TRUE(downgrade) << downgrade.error();
  EXPECT_EQ((*downgrade)["version"], "2.0.0");
}

TEST(UpdateCheck, WithoutTheRunningExecutableNoUpdateIsOffered) {
  FakeHttpClient http;
  http.serve(kFeed, ok(R"({"version": "2.1.2", "url": "https://u.example/p", "signature": "s"})"));
  ResourceTable handles;
  UpdaterIdentity unknown = identity();
  unknown.runningExecutable.reset();
  Updater updater(UpdaterSettings{{"https://u.example/{{target}}/latest.json"}, "k"}, unknown, http, handles);
  EXPECT_EQ(updater.check().error(), utext::kNoExtractPath);
}

}  // namespace
}  // namespace zemo
