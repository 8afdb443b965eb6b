/*
 * Turns the path text or file URL of a command into a path checked against the file scope. A URL
 * is decoded first, because escapes can hide the bytes and ".." components that the later checks
 * refuse. The scope then judges the canonical form, and the first check that fails decides the
 * error text.
 */
#include "commands/file_path.hpp"

#include <algorithm>
#include <cctype>

#include "core/error_texts.hpp"
#include "core/url_text.hpp"

namespace zemo {

namespace {

namespace fs = std::filesystem;

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // std::equal reads as many characters from text as prefix has, so a shorter text must be turned
  // away first.
  if (text.size() < prefix.size()) {
    return false;
  }
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// file:///a/b, file://localhost/a/b and file:/a/b name /a/b; another host names no local file.
std::optional<std::string> fileUrlPath(std::string_view url) {
  // Skips "file:"; the caller has already matched that prefix.
  std::string_view rest = url.substr(5);
  // The query and fragment are cut while the text is still escaped, so an escaped # or ? stays
  // part of the file name.
  if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) {
    rest = rest.substr(0, end);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const auto host = rest.substr(0, slash);
    // The length test makes the prefix match exact: "localhost.example" is another host.
    const bool localHost = host.empty() || (host.size() == 9 && startsWithIgnoringCase(host, "localhost"));
    if (!localHost) {
      return std::nullopt;
    }
    if (slash == std::string_view::npos) {
      return std::nullopt;
    }
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') {
    return std::nullopt;
  }
  return percentDecode(rest);
}

bool hasParentComponent(std::string_view path) {
  std::size_t start = 0;
  // The bound includes size() so that a last component is still examined after its slash. Only
  // whole components count: "a/.." is caught, "a..b" is not.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (path.substr(start, end - start) == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

fs::path canonicalForScope(const fs::path& path) {
  std::error_code error;
  auto absolute = fs::absolute(path, error);
  if (error) {
    return path.lexically_normal();
  }
  // Links are resolved in the part of the path that exists and the rest is kept, so a file yet to
  // be created can be checked too.
  auto canonical = fs::weakly_canonical(absolute, error);
  if (error) {
    return absolute.lexically_normal();
  }
  return canonical;
}

Result<FilePath> checkFilePath(std::string_view given, std::string_view command, const FileScope& scope) {
  const CommandArgs reader(command, nullptr);
  std::string text(given);
  if (startsWithIgnoringCase(text, "file:")) {
    auto local = fileUrlPath(text);
    if (!local) {
      return fail(reader.invalid("path", "the file URL names no local file"));
    }
    text = std::move(*local);
  }
  if (!isValidUtf8(text)) {
    return fail(reader.invalid("path", texts::kPathNotUtf8));
  }
  // System calls stop at the first NUL and would act on a shorter path than the one checked.
  if (text.find('\0') != std::string::npos) {
    return fail(reader.invalid("path", "path contains a NUL character"));
  }
  if (hasParentComponent(text)) {
    return fail(std::string(texts::kTraverseDirectory));
  }

  // The commands open the path and quote the text in their errors; the canonical form serves the
  // scope check.
  FilePath checked{text, fs::path(text), canonicalForScope(fs::path(text))};
  if (!scope.allows(checked.canonical)) {
    return fail(texts::forbiddenPath(text));
  }
  return checked;
}

}  // namespace zemo
