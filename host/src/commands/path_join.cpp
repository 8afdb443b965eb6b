/*
 * Joins path segments as plain text and normalises the result in one pass over its components. The
 * command handler first checks that each list item is a string of valid UTF-8, then hands the
 * segments to the same joiner that builds the scope's data folder, so both spell that folder
 * alike.
 */
#include "commands/path_join.hpp"

#include <string_view>

#include "commands/command_args.hpp"

namespace zemo {

namespace {

constexpr std::string_view kCommand = "paths.join";

// Drops the last component, keeping a leading root: "/a" -> "/", "a" -> "", "/" -> "/".
void popComponent(std::string& gathered) {
  const auto slash = gathered.rfind('/');
  if (slash == std::string::npos) {
    gathered.clear();
    return;
  }
  gathered.erase(slash == 0 ? 1 : slash);
}

}  // namespace

std::string joinPaths(const std::vector<std::string>& segments) {
  std::string joined;
  for (const auto& segment : segments) {
    joined += segment;
    // An empty segment still adds a slash, so {"", "a"} gives "/a". A trailing backslash counts as
    // a separator here but is not split on later.
    if (segment.empty() || (segment.back() != '/' && segment.back() != '\\')) {
      joined += '/';
    }
  }

  std::string gathered = !joined.empty() && joined.front() == '/' ? "/" : "";
  std::size_t start = 0;
  // The bound includes size() so that text without a final slash still yields its last component;
  // start then becomes size() + 1 and the loop ends, also for an empty list.
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) {
      end = joined.size();
    }
    const std::string_view component(joined.data() + start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") {
      continue;
    }
    if (component == "..") {
      // At the root or at an empty result there is nothing left to drop: {"/a", "../../b"} gives
      // "/b" and {"..", "a"} gives "a".
      popComponent(gathered);
      continue;
    }
    if (!gathered.empty() && gathered.back() != '/') {
      gathered += '/';
    }
    gathered += component;
  }
  return gathered.empty() ? "." : gathered;
}

CommandOutcome joinPathsCommand(const nlohmann::json& args) {
  const CommandArgs reader(kCommand, args);
  auto list = reader.requiredArray("paths");
  if (!list) {
    return list.failure();
  }

  std::vector<std::string> segments;
  segments.reserve(list->size());
  for (const auto& item : *list) {
    if (!item.is_string()) {
      return fail(reader.invalid("paths", "invalid type: " + describeJsonType(item) + ", expected a string"));
    }
    const auto& text = item.get_ref<const std::string&>();
    if (!isValidUtf8(text)) {
      return fail(reader.invalid("paths", "text is not valid UTF-8"));
    }
    segments.push_back(text);
  }
  return joinPaths(segments);
}

}  // namespace zemo
