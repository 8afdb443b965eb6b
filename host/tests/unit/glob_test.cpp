/*
 * Checks globMatches in two settings: file paths with the kPathGlob options, and plain labels with
 * the default options. The path table concentrates on hidden names and on how far each wildcard
 * reaches.
 */
#include "core/glob.hpp"

#include <gtest/gtest.h>

namespace zemo {
namespace {

struct GlobCase {
  std::string pattern;
  std::string path;
  bool matches;
};

class PathGlobs : public ::testing::TestWithParam<GlobCase> {};

TEST_P(PathGlobs, FollowTheLeadingDotRule) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(globMatches(c.pattern, c.path, kPathGlob), c.matches) << c.pattern << " vs " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathGlobs,
    ::testing::Values(GlobCase{"**", "/home/u/data/secrets.txt", true}, GlobCase{"**", "/", true},
                      GlobCase{"**", "/home/u/.local/share/x", false},
                      GlobCase{"**", "/home/u/.hidden", false},
                      GlobCase{"**", "/home/u/file.with.dots.txt", true}, GlobCase{"**", "/a/b./c", true},
                      GlobCase{"/home/u/.local/share/app/**", "/home/u/.local/share/app/_zemo_storage_/s.txt",
                               true},
                      GlobCase{"/home/u/.local/share/app/**", "/home/u/.local/share/app/.cache/x", false},
                      GlobCase{"/home/u/.local/share/app", "/home/u/.local/share/app", true},
                      GlobCase{"/home/*/x", "/home/u/x", true}, GlobCase{"/home/*/x", "/home/.u/x", false},
                      GlobCase{"/home/*", "/home/u/x", false}, GlobCase{"/home/.*", "/home/.u", true},
                      GlobCase{"/a/**/z", "/a/z", true}, GlobCase{"/a/**/z", "/a/b/c/z", true},
                      GlobCase{"/a/**/z", "/a/.b/z", false}, GlobCase{"/a/?", "/a/.", false},
                      GlobCase{"/a/[bc]", "/a/c", true}, GlobCase{"/a/[!bc]", "/a/c", false}));

// A pattern without wildcards must equal the whole label, so "main" does not accept "main2".
TEST(LabelGlobs, MatchTheWholeLabel) {
  EXPECT_TRUE(globMatches("main", "main"));
  EXPECT_FALSE(globMatches("main", "main2"));
  EXPECT_FALSE(globMatches("main", "other"));
  EXPECT_TRUE(globMatches("ma*", "main"));
}

}  // namespace
}  // namespace zemo
