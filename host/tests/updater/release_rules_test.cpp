// The version order of the feed, the address placeholders and the HTTPS rule, and pub_date reading.
#include <gtest/gtest.h>

#include "core/error_texts.hpp"
#include "core/semver.hpp"
#include "updater/endpoint.hpp"
#include "updater/rfc3339.hpp"
#include "updater/updater.hpp"

namespace zemo {
namespace {

struct OrderCase {
  std::string lower;
  std::string higher;
};

class ReleaseOrder : public ::testing::TestWithParam<OrderCase> {};

// Compares both ways round, so an order that answered "less" whatever it was given would fail.
TEST_P(ReleaseOrder, RanksTheSecondAboveTheFirst) {
  const auto lower = SemanticVersion::parse(GetParam().lower);
  const auto higher = SemanticVersion::parse(GetParam().higher);
  // Both are dereferenced below, so a version that does not parse has to end the test here.
  ASSERT_TRUE(lower && higher);
  EXPECT_EQ(compareReleases(*lower, *higher), std::strong_ordering::less)
      << GetParam().lower << " < " << GetParam().higher;
  EXPECT_EQ(compareReleases(*higher, *lower), std::strong_ordering::greater);
}

// Numbers compare as numbers: 2.1.9 is below 2.10.0 and beta.2 below beta.11, where plain text
// order would say the reverse. A pre-release ranks below its release, a longer list of parts above
// its own beginning, and a number below a word. Build metadata counts last: 2.1.1+1 stays below
// 2.1.2, and the +99 of 2.1.1-rc.1+99 does not lift it above 2.1.1.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseOrder,
    ::testing::Values(OrderCase{"2.1.1", "2.1.2"}, OrderCase{"2.1.1", "2.2.0"}, OrderCase{"2.1.9", "2.10.0"},
                      OrderCase{"2.1.1", "3.0.0"}, OrderCase{"2.1.1-beta.2", "2.1.1"},
                      OrderCase{"2.1.1-alpha", "2.1.1-alpha.1"},
                      OrderCase{"2.1.1-alpha.1", "2.1.1-alpha.beta"},
                      OrderCase{"2.1.1-beta.2", "2.1.1-beta.11"}, OrderCase{"2.1.1-rc.1", "2.1.1"},
                      // Build metadata: with ranks above without; parts numerically, digits before text.
                      OrderCase{"2.1.1", "2.1.1+1"}, OrderCase{"2.1.1+2", "2.1.1+10"},
                      OrderCase{"2.1.1+9", "2.1.1+a"}, OrderCase{"2.1.1+1", "2.1.1+1.1"},
                      OrderCase{"2.1.1+abc", "2.1.1+abd"}, OrderCase{"2.1.1+1", "2.1.2"},
                      OrderCase{"2.1.1-rc.1+99", "2.1.1"}));

TEST(ReleaseOrder, EqualVersionsAreNotNewer) {
  for (const char* text : {"2.1.1", "2.1.1-beta.1", "2.1.1+build.7"}) {
    const auto version = SemanticVersion::parse(text);
    ASSERT_TRUE(version);
    EXPECT_EQ(compareReleases(*version, *version), std::strong_ordering::equal) << text;
  }
  // Build parts made of digits compare by value, so "01" and "1" are equal although the texts
  // differ.
  EXPECT_EQ(compareReleases(*SemanticVersion::parse("2.1.1+01"), *SemanticVersion::parse("2.1.1+1")),
            std::strong_ordering::equal);
}

struct EndpointCase {
  std::string templateText;
  std::string filled;  // empty: fails
  std::string error;
};

class Endpoints : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoints, FillThePlaceholders) {
  // The version contains a plus sign and a "ü" in its two UTF-8 bytes, c3 and bc. In the query
  // they have to appear as %2B and %C3%BC: a bare plus is often read as a space there.
  const auto values = TargetValues{"2.1.1+b\xC3\xBCld", "linux", "x86_64", "folder"};
  const auto filled = fillEndpoint(GetParam().templateText, values);
  // An empty `filled` marks a case that must fail, so a template that fills to an empty text
  // cannot be listed in this table.
  if (GetParam().filled.empty()) {
    ASSERT_FALSE(filled) << *filled;
    EXPECT_EQ(filled.error(), GetParam().error);
  } else {
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_EQ(*filled, GetParam().filled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Endpoints,
    ::testing::Values(
        EndpointCase{"https://updates.zemohq.io/releases/manifests/{{target}}/latest.json",
                     "https://updates.zemohq.io/releases/manifests/linux/latest.json", ""},
        EndpointCase{
            "https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/{{bundle_type}}?v={{current_version}}",
            "https://u.example/linux/x86_64/folder?v=2.1.1%2Bb%C3%BCld", ""},
        EndpointCase{"HTTPS://u.example/{{target}}-{{arch}}", "HTTPS://u.example/linux-x86_64", ""},
        EndpointCase{"https://u.example/{{unknown}}", "https://u.example/{{unknown}}", ""},
        EndpointCase{"http://u.example/{{target}}", "", std::string(texts::updater::kInsecureEndpoint)},
        EndpointCase{"{{target}}://u.example/", "", std::string(texts::updater::kInsecureEndpoint)},
        EndpointCase{"https:///no-host", "", texts::updater::invalidUrl("endpoints", "https:///no-host")}));

TEST(Endpoints, EveryTemplateMustUseHttpsWhenTheServiceStarts) {
  EXPECT_TRUE(checkEndpointTemplates({"https://a.example/x", "HTTPS://b.example/y"}));
  EXPECT_TRUE(checkEndpointTemplates({}));
  for (const char* insecure :
       {"http://a.example/x", "ftp://a.example/x", "file:///etc/passwd", "a.example/x"}) {
    // The good address comes first, so a check that looked only at the first entry would miss the
    // insecure one.
    const auto checked = checkEndpointTemplates({"https://a.example/x", insecure});
    ASSERT_FALSE(checked) << insecure;
    EXPECT_EQ(checked.error(), texts::updater::kInsecureEndpoint);
  }
  // The same rule applies while the settings are read, before any placeholder is filled. The inner
  // braces make a JSON array of one address; the bare string further down is refused.
  const auto settings =
      readUpdaterSettings({{"endpoints", {"http://a.example/{{target}}"}}, {"pubkey", "x"}});
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(), texts::updater::kInsecureEndpoint);
  EXPECT_FALSE(readUpdaterSettings({{"endpoints", "https://a.example"}, {"pubkey", "x"}}));
  EXPECT_FALSE(readUpdaterSettings({{"endpoints", nlohmann::json::array()}}));
}

// The comparison pins the order as well: the key with the bundle type comes before the general
// one. The architecture is taken from the values, since it depends on the machine the test is
// built for.
TEST(Endpoints, PlatformKeysOfThisBuild) {
  const auto values = buildTargetValues("2.1.1");
  EXPECT_EQ(values.target, "linux");
  EXPECT_EQ(platformKeys(values),
            (std::vector<std::string>{"linux-" + values.arch + "-folder", "linux-" + values.arch}));
}

struct DateCase {
  std::string text;
  std::string normalized;  // empty: fails with `reason`
  std::string reason;
};

class PubDates : public ::testing::TestWithParam<DateCase> {};

// Failures are compared by their exact reason, so a date refused for the wrong cause does not
// pass.
TEST_P(PubDates, AreRewrittenInOneForm) {
  const auto date = normalizeRfc3339(GetParam().text);
  if (GetParam().normalized.empty()) {
    ASSERT_FALSE(date) << *date;
    EXPECT_EQ(date.error(), GetParam().reason);
  } else {
    ASSERT_TRUE(date) << date.error();
    EXPECT_EQ(*date, GetParam().normalized);
  }
}

// A small t or z and a space as separator are accepted and rewritten as T and Z. The fraction
// keeps its final zero, and +02:00 stays an offset instead of being converted to UTC; only -00:00
// turns into Z. February 29 exists in 2024 but not in 2023, and hour 24 is refused. The last case
// shows that the whole text has to be used up, not just a valid beginning.
INSTANTIATE_TEST_SUITE_P(
    Table, PubDates,
    ::testing::Values(DateCase{"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z", ""},
                      DateCase{"2024-05-01t12:30:00.250z", "2024-05-01T12:30:00.250Z", ""},
                      DateCase{"2024-05-01 12:30:00+02:00", "2024-05-01T12:30:00+02:00", ""},
                      DateCase{"2024-05-01T12:30:00-00:00", "2024-05-01T12:30:00Z", ""},
                      DateCase{"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", ""},
                      DateCase{"2023-02-29T00:00:00Z", "", "invalid day"},
                      DateCase{"2024-13-01T00:00:00Z", "", "invalid month"},
                      DateCase{"2024-05-01T24:00:00Z", "", "invalid hour"},
                      DateCase{"2024-05-01T12:30:00", "", "premature end of input: missing time-zone offset"},
                      DateCase{"2024-05-01", "", "premature end of input"},
                      DateCase{"yesterday", "", "invalid character at offset 0"},
                      DateCase{"2024-05-01T12:30:00Z trailing", "", "trailing input"}));

}  // namespace
}  // namespace zemo
