/*
 * Checks how an asset URL becomes a response, and how the page policy gets from a front-end file
 * into the application context. The URL tests pass an address and an asset table to serveAsset and
 * compare status, type, body and headers. Many of them share the files of fixture(); tests that
 * need a missing start page or a policy file of their own build a separate set. Path decoding and
 * table lookup are also tested directly, without a response around them.
 */
#include "core/asset_resolver.hpp"

#include <gtest/gtest.h>

#include "core/app_context.hpp"
#include "core/error_texts.hpp"
#include "core/page_policy.hpp"
#include "test_assets.hpp"

namespace zemo {
namespace {

const std::string kIndex = "<!doctype html><title>index</title>";
const std::string kBundle = "console.log('bundle')";
// Starts with the PNG signature, so that /img/logo.bin can be recognised by its content: the table
// below expects image/png although the name ends in .bin.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";

// Built on the first call and then shared. Changing a file here affects the parameter table as
// well as the fallback and policy tests.
fixture::FixtureAssets& fixture() {
  static fixture::FixtureAssets assets({{"/index.html", kIndex},
                                        {"/assets/index-BhaDIyOX.js", kBundle},
                                        {"/img/brands/icons/github.svg", "<svg/>"},
                                        {"/img/logo.bin", kPng},
                                        {"/about.html", "about page"},
                                        {"/docs/index.html", "docs index"},
                                        {"/locales/en/main.json", "{}"}});
  return assets;
}

// One row of the table: the URL to ask for, then the status, type and body expected back.
struct ResolveCase {
  std::string url;
  int status;
  std::string contentType;
  std::string body;
};

class AssetResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(AssetResolution, ServesTheExpectedAsset) {
  const ResolveCase& expected = GetParam();
  auto table = fixture().table();
  AssetResponse response = serveAsset(expected.url, *table);
  EXPECT_EQ(response.status, expected.status);
  EXPECT_EQ(response.contentType, expected.contentType);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), expected.body);
  // The origin is the same for every row, including the 404s and the URL of another scheme.
  EXPECT_EQ(response.allowOrigin, "zemo://localhost");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssetResolution,
    ::testing::Values(
        ResolveCase{"zemo://localhost/", 200, "text/html", kIndex},
        ResolveCase{"zemo://localhost", 200, "text/html", kIndex}, ResolveCase{"", 200, "text/html", kIndex},
        ResolveCase{"other://host/assets/index-BhaDIyOX.js", 200, "text/html", kIndex},
        ResolveCase{"zemo://localhost/settings", 200, "text/html", kIndex},
        ResolveCase{"zemo://localhost/settings/", 200, "text/html", kIndex},
        ResolveCase{"zemo://localhost/about", 200, "text/html", "about page"},
        ResolveCase{"zemo://localhost/docs", 200, "text/html", "docs index"},
        ResolveCase{"zemo://localhost/assets/index-BhaDIyOX.js?v=3#top", 200, "text/javascript", kBundle},
        ResolveCase{"zemo://localhost/img/brands/icons/github%2Esvg", 200, "image/svg+xml", "<svg/>"},
        ResolveCase{"zemo://localhost/img/logo.bin", 200, "image/png", kPng},
        ResolveCase{"zemo://localhost/locales/en/main.json", 200, "application/json", "{}"},
        // A missing script, style, data or image file is a 404, not the start page under a wrong type.
        ResolveCase{"zemo://localhost/assets/missing.js", 404, "text/plain",
                    "asset not found: assets/missing.js"},
        ResolveCase{"zemo://localhost/fonts/x.woff2", 404, "text/plain", "asset not found: fonts/x.woff2"},
        ResolveCase{"zemo://localhost/locales/xx/main.json", 404, "text/plain",
                    "asset not found: locales/xx/main.json"}));

// A route that finds no start page to fall back on is a 500, unlike the 404 of a missing script.
// The text names the path asked for, not the last fallback tried.
TEST(AssetResolution, AnswersFiveHundredWithoutAStartPage) {
  fixture::FixtureAssets bare({{"/only.css", "a{}"}});
  auto table = bare.table();
  AssetResponse response = serveAsset("zemo://localhost/settings", *table);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.contentType, "text/plain");
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "asset not found: settings");
}

TEST(AssetResolution, WritesTheFallbackDebugLinesInOrder) {
  auto table = fixture().table();
  std::vector<std::string> lines;
  serveAsset("zemo://localhost/settings", *table, {},
             [&lines](std::string_view line) { lines.emplace_back(line); });
  // Each line names the next candidate, so three lines mean three misses: settings itself,
  // settings.html and settings/index.html. index.html is found, so no fourth line follows.
  EXPECT_EQ(lines, (std::vector<std::string>{"Asset `settings` not found; fallback to settings.html",
                                             "Asset `settings` not found; fallback to settings/index.html",
                                             "Asset `settings` not found; fallback to index.html"}));
}

// The page's policy travels with every answer, error pages included: a page served as a fallback for a
// route or a missing start page must be under the same rules as index.html.
TEST(AssetResolution, SendsThePolicyWithEveryAnswer) {
  const std::string policy = "default-src 'self'; script-src 'self'";
  fixture::FixtureAssets bare({{"/only.css", "a{}"}});
  auto withoutStart = bare.table();
  auto table = fixture().table();
  // The answers differ in kind: the start page, a route falling back to it, a script, a missing
  // script, and a route in a set that has no start page.
  for (const AssetResponse& response :
       {serveAsset("zemo://localhost/", *table, policy), serveAsset("zemo://localhost/settings", *table, policy),
        serveAsset("zemo://localhost/assets/index-BhaDIyOX.js", *table, policy),
        serveAsset("zemo://localhost/assets/missing.js", *table, policy),
        serveAsset("zemo://localhost/x", *withoutStart, policy)}) {
    EXPECT_EQ(response.contentSecurityPolicy, policy) << response.status;
  }
  // Without a policy argument the field stays empty.
  EXPECT_EQ(serveAsset("zemo://localhost/", *table).contentSecurityPolicy, "");
}

TEST(PagePolicy, IsReadFromTheFrontEndsPolicyFile) {
  fixture::FixtureAssets assets({{"/index.html", "x"}, {"/content-security-policy.txt", "  default-src 'self'\n"}});
  // The spaces and the line break around the text are trimmed, so a file may end with a newline as
  // usual.
  EXPECT_EQ(pagePolicyOf(*assets.table()).value(), "default-src 'self'");
  fixture::FixtureAssets none({{"/index.html", "x"}});
  // A front end without the file is no error: the result is ok and the policy is empty.
  EXPECT_EQ(pagePolicyOf(*none.table()).value(), "");
}

// A line break would end the header and let the file add headers of its own.
TEST(PagePolicy, RefusesATextThatIsNoHeaderValue) {
  // The cases are CR LF, a lone LF, a NUL and a non-ASCII letter. The length 3 keeps the NUL in
  // the string; without it the text would end after "a". The last case is valid UTF-8 and must be
  // refused all the same.
  const std::string texts[] = {"default-src 'self'\r\nSet-Cookie: a=b", "default-src 'self'\nX: y",
                               std::string("a\0b", 3), "caf\xC3\xA9"};
  for (const std::string& text : texts) {
    fixture::FixtureAssets assets({{"/index.html", "x"}, {"/content-security-policy.txt", text}});
    EXPECT_FALSE(pagePolicyOf(*assets.table()).ok()) << text;
  }
}

// What the host sends is what the configuration and the front end say: the context carries the file's policy.
TEST(PagePolicy, ReachesTheApplicationContext) {
  fixture::FixtureAssets assets({{"/index.html", "x"}, {"/content-security-policy.txt", "default-src 'self'\n"}});
  auto context = buildApplicationContext(assets.table());
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->security.contentSecurityPolicy, "default-src 'self'");

  fixture::FixtureAssets broken({{"/index.html", "x"}, {"/content-security-policy.txt", "a\r\nb"}});
  // An unusable policy stops the whole context from being built, so the host does not go on with
  // an empty one.
  EXPECT_EQ(buildApplicationContext(broken.table()).error(), texts::kPagePolicyUnreadable);
}

TEST(AssetPath, DecodesInvalidUtf8AsReplacementCharacters) {
  // The byte FF cannot occur in UTF-8 and becomes U+FFFD, which is EF BF BD. The expected literal
  // is split because "b" is also a hex digit and would be read as part of the escape before it.
  // The resulting path has no leading slash, whereas the table's keys do.
  EXPECT_EQ(assetPathFromUrl("zemo://localhost/a%FFb"),
            "a\xEF\xBF\xBD"
            "b");
  // A valid sequence spread over three escapes is joined into one character and left unchanged.
  EXPECT_EQ(assetPathFromUrl("zemo://localhost/%E2%82%AC"), "\xE2\x82\xAC");
}

TEST(AssetTable, FindsEveryKeyAndNothingElse) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 500; ++i) {
    files["/f/" + std::to_string(i) + ".txt"] = std::to_string(i);
  }
  fixture::FixtureAssets many(files);
  auto table = many.table();
  for (const auto& [key, content] : files) {
    const EmbeddedAsset* asset = table->find(key);
    ASSERT_NE(asset, nullptr) << key;
    // A non-null result is not enough: comparing the key shows that the lookup did not return a
    // neighbour.
    EXPECT_EQ(asset->key, key);
  }
  // The keys run from 0 to 499, so this one has the right form but is just past the end.
  EXPECT_EQ(table->find("/f/500.txt"), nullptr);
  EXPECT_EQ(table->find(""), nullptr);
}

}  // namespace
}  // namespace zemo
