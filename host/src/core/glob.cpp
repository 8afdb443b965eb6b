/*
 * Matches a whole text against a glob pattern by backtracking over two indexes, one into each. The
 * main loop moves both forward and recurses where a star could end at several places; a
 * whole-component "**" is handed to its own method, which tries the rest of the pattern at
 * successive component starts. The options stay fixed throughout and decide which characters a
 * wildcard refuses.
 */
#include "core/glob.hpp"

namespace zemo {
namespace {

struct Matcher {
  std::string_view pattern;
  std::string_view text;
  GlobOptions options;

  bool atComponentStart(std::size_t ti) const { return ti == 0 || text[ti - 1] == '/'; }

  // A wildcard may not take this character: a separator, or the dot that opens a hidden component.
  bool wildcardRefuses(std::size_t ti) const {
    if (options.literalSeparator && text[ti] == '/') {
      return true;
    }
    return options.literalLeadingDot && text[ti] == '.' && atComponentStart(ti);
  }

  bool isDoubleStarComponent(std::size_t pi) const {
    if (pattern.substr(pi, 2) != "**") {
      return false;
    }
    bool startsComponent = pi == 0 || pattern[pi - 1] == '/';
    bool endsComponent = pi + 2 == pattern.size() || pattern[pi + 2] == '/';
    return startsComponent && endsComponent;
  }

  // Parses a class at pi ("[...]"); returns the index after it, or npos when it is not a class.
  std::size_t matchClass(std::size_t pi, char c, bool& matched) const {
    std::size_t i = pi + 1;
    bool negated = i < pattern.size() && pattern[i] == '!';
    if (negated) {
      ++i;
    }
    bool any = false;
    bool first = true;
    // A "]" in first place, also after "!", is a member and not the end: "[]a]" takes "]" or "a".
    while (i < pattern.size() && (first || pattern[i] != ']')) {
      first = false;
      char low = pattern[i];
      char high = low;
      // A "-" just before the closing "]" stands for itself, so "[a-]" takes "a" or "-".
      if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
        high = pattern[i + 2];
        i += 2;
      }
      any = any || (c >= low && c <= high);
      ++i;
    }
    if (i >= pattern.size()) {
      return std::string_view::npos;
    }
    matched = any != negated;
    return i + 1;
  }

  bool hiddenComponentAhead(std::size_t ti) const {
    for (std::size_t i = ti; i < text.size(); ++i) {
      if (text[i] == '.' && atComponentStart(i)) {
        return true;
      }
    }
    return false;
  }

  bool match(std::size_t pi, std::size_t ti) const {
    while (pi < pattern.size()) {
      char p = pattern[pi];
      if (p == '*' && options.literalSeparator && isDoubleStarComponent(pi)) {
        return matchDoubleStar(pi, ti);
      }
      if (p == '*') {
        std::size_t next = pi;
        while (next < pattern.size() && pattern[next] == '*') {
          ++next;
        }
        for (std::size_t end = ti;; ++end) {
          if (match(next, end)) {
            return true;
          }
          if (end == text.size() || wildcardRefuses(end)) {
            return false;
          }
        }
      }
      // Checked after the stars, since a trailing "*" may still match nothing here.
      if (ti == text.size()) {
        return false;
      }
      if (p == '?') {
        if (wildcardRefuses(ti)) {
          return false;
        }
        ++pi;
        ++ti;
        continue;
      }
      if (p == '[') {
        bool matched = false;
        std::size_t after = matchClass(pi, text[ti], matched);
        if (after != std::string_view::npos) {
          if (!matched || wildcardRefuses(ti)) {
            return false;
          }
          pi = after;
          ++ti;
          continue;
        }
      }
      // An unclosed "[" also lands here and is compared as a plain character.
      if (p != text[ti]) {
        return false;
      }
      ++pi;
      ++ti;
    }
    return ti == text.size();
  }

  // "**" as a whole component: any number of components, none of them hidden when the dot rule holds.
  bool matchDoubleStar(std::size_t pi, std::size_t ti) const {
    if (pi + 2 == pattern.size()) {
      return !(options.literalLeadingDot && hiddenComponentAhead(ti));
    }
    std::size_t rest = pi + 3;  // after "**/"
    for (std::size_t start = ti;;) {
      if (match(rest, start)) {
        return true;
      }
      // start is at the beginning of a component, so a dot here means a hidden one that may not be
      // skipped.
      if (start == text.size() || (options.literalLeadingDot && text[start] == '.')) {
        return false;
      }
      std::size_t slash = text.find('/', start);
      if (slash == std::string_view::npos) {
        return false;
      }
      start = slash + 1;
    }
  }
};

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text, GlobOptions options) {
  return Matcher{pattern, text, options}.match(0, 0);
}

}  // namespace zemo
