/*
 * Reads the JSON description inside a bundle folder and decides whether that folder belongs to a
 * given application. recognizeBundle rules out links and non-folders first, then leaves the
 * parsing and the check of the executable name to readBundleDescription, and compares the
 * identifier last. Both report a refusal as a failure text in the Result.
 */
#include "core/bundle_description.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/error_texts.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
namespace utext = texts::updater;

// Keeps the name to a single path component, so that joined to the folder it names a direct child:
// "zemo" passes, while "", ".." and "bin/zemo" are refused.
bool plainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<BundleDescription> readBundleDescription(const fs::path& folder) {
  const fs::path file = folder / kBundleMarkerFile;
  std::ifstream in(file);
  if (!in) {
    return fail(utext::noBundleDescription(file.string()));
  }
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next check
  // turns into a failure.
  const auto value = nlohmann::json::parse(in, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return fail(utext::bundleDescriptionNotObject(file.string()));
  }
  BundleDescription description;
  for (auto [name, field] :
       {std::pair{"identifier", &description.identifier}, std::pair{"version", &description.version},
        std::pair{"executable", &description.executable}}) {
    // A member of the wrong type counts as absent: {"version": 3} leaves version empty. Only the
    // executable is required afterwards.
    const auto found = value.find(name);
    if (found != value.end() && found->is_string()) {
      *field = found->get<std::string>();
    }
  }
  if (!plainFileName(description.executable)) {
    return fail(utext::bundleDescriptionNoExecutable(file.string()));
  }
  return description;
}

Result<BundleDescription> recognizeBundle(const fs::path& folder, std::string_view identifier) {
  std::error_code error;
  // symlink_status does not follow a link, so a link to a real folder fails the is_directory test.
  const auto status = fs::symlink_status(folder, error);
  if (error || !fs::is_directory(status)) {
    return fail(texts::notAFolder(folder.string()));
  }
  auto description = readBundleDescription(folder);
  if (!description) {
    return description.failure();
  }
  if (description->identifier != identifier) {
    return fail(utext::bundleOfOther(folder.string(), identifier));
  }
  return description;
}

}  // namespace zemo
