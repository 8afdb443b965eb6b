/*
 * Checks the joining of path segments into one normalised path, first as a plain function driven
 * by a table of inputs, then as a command that takes a JSON object and answers with text or an
 * error. The join is purely lexical, so the paths in the table need not exist.
 */
#include <gtest/gtest.h>

#include "commands/path_join.hpp"

namespace zemo {
namespace {

struct JoinCase {
  std::vector<std::string> segments;
  std::string joined;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JoinCase. The brackets keep empty segments visible: {"a//b", "", "c"} prints as [a//b][][c].
void PrintTo(const JoinCase& c, std::ostream* out) {
  for (const auto& segment : c.segments) {
    *out << '[' << segment << ']';
  }
}

class PathsJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(PathsJoin, NormalisesLexically) { EXPECT_EQ(joinPaths(GetParam().segments), GetParam().joined); }

// No segments give ".", yet one empty segment gives "/". Surplus ".." segments are dropped, so
// {"a", "..", ".."} ends as "." and "/a" with two of them stays at the root. A later segment with
// a leading slash is appended and does not replace what came before.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathsJoin,
    ::testing::Values(JoinCase{{}, "."}, JoinCase{{"a", "..", "b"}, "b"},
                      JoinCase{{"/x/", "y", "z.txt"}, "/x/y/z.txt"}, JoinCase{{"/a", "/b"}, "/a/b"},
                      JoinCase{{"/home/u/data", "zemo", "secrets.txt"}, "/home/u/data/zemo/secrets.txt"},
                      JoinCase{{"a", "."}, "a"}, JoinCase{{"./a/./b/"}, "a/b"},
                      JoinCase{{"a", "..", ".."}, "."}, JoinCase{{"/", ".."}, "/"},
                      JoinCase{{"/a", "..", "..", "b"}, "/b"}, JoinCase{{"a\\", "b"}, "a\\b"},
                      JoinCase{{"a//b", "", "c"}, "a/b/c"}, JoinCase{{""}, "/"}, JoinCase{{"/"}, "/"}));

TEST(PathsJoinCommand, AnswersTheJoinedText) {
  const auto result = joinPathsCommand({{"paths", {"/x/", "y", "z.txt"}}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->json(), "/x/y/z.txt");
}

TEST(PathsJoinCommand, RefusesMalformedArguments) {
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nlohmann::json::object(),
       "invalid args `paths` for command `paths.join`: command paths.join missing required key paths"},
      {{{"paths", "a"}},
       "invalid args `paths` for command `paths.join`: invalid type: string, expected a sequence"},
      {{{"paths", {"a", 5}}},
       "invalid args `paths` for command `paths.join`: invalid type: integer `5`, expected a string"},
      {{{"paths", {std::string("\xff\xfe")}}},
       "invalid args `paths` for command `paths.join`: text is not valid UTF-8"},
  };
  for (const auto& [args, text] : cases) {
    const auto result = joinPathsCommand(args);
    // The last case holds bytes that are not UTF-8, and a plain dump() would throw on them while
    // the failure message is built.
    ASSERT_FALSE(result.ok()) << args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(result.error(), text);
  }
}

}  // namespace
}  // namespace zemo
