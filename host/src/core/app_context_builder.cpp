/*
 * Builds the ApplicationContext from two compiled-in JSON texts and the asset table handed in.
 * Small helpers each turn one JSON record into its struct and throw when a required key is missing
 * or a value is unusable. buildFromConstants runs them in sequence, and buildApplicationContext is
 * the one place where those exceptions become a failed Result. The asset table has to be consulted
 * for its page policy before its ownership moves into the context.
 */
#include <stdexcept>

#include "core/app_context.hpp"
#include "core/error_texts.hpp"
#include "core/page_policy.hpp"

namespace zemo {
namespace {

using nlohmann::json;

#if defined(__APPLE__)
// Selects the entry of the configuration's "identifier" object; every build that is not for Apple
// takes "linux".
constexpr const char* kPlatformKey = "macos";
#else
constexpr const char* kPlatformKey = "linux";
#endif

// Parses with exceptions switched off, so malformed text comes back as a discarded value. The
// error thrown here can then name which constant is broken.
json parseConstant(std::string_view text, const char* what) {
  auto value = json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    throw std::runtime_error(std::string("the compiled-in ") + what + " is not valid JSON");
  }
  return value;
}

// Keys read with at() are required and throw when absent. Those read with value() may be left out,
// but a present value of the wrong type still throws. Fields not assigned here, such as `center`
// or `alwaysOnTop`, keep the defaults of MainWindowConfig whatever the JSON says.
MainWindowConfig windowFrom(const json& record) {
  MainWindowConfig window;
  window.label = record.at("label").get<std::string>();
  window.url = record.at("url").get<std::string>();
  window.title = record.at("title").get<std::string>();
  window.width = record.at("width").get<int>();
  window.height = record.at("height").get<int>();
  window.useHttpsScheme = record.value("useHttpsScheme", false);
  window.create = record.value("create", true);
  window.resizable = record.value("resizable", true);
  window.decorations = record.value("decorations", true);
  window.fullscreen = record.value("fullscreen", false);
  window.maximized = record.value("maximized", false);
  return window;
}

void requireUrl(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0 || url.size() == scheme + 3) {
    throw std::runtime_error("invalid development-server address: " + url);
  }
}

// Builds a single grant from the window patterns and gives each listed command its own copy, so
// all commands share the same windows. A command listed twice ends up with two equal grants.
CommandPermissionTable permissionsFrom(const json& capability) {
  // A missing "local" counts as false and is refused too.
  if (!capability.value("local", false)) {
    throw std::runtime_error("only local-content capabilities are supported");
  }
  CommandGrant grant;
  grant.context = ExecutionContext::Local;
  grant.windowPatterns = capability.at("windows").get<std::vector<std::string>>();
  for (const auto& pattern : grant.windowPatterns) {
    if (pattern.empty()) {
      throw std::runtime_error("empty window pattern");
    }
  }
  std::map<std::string, std::vector<CommandGrant>, std::less<>> granted;
  for (const auto& command : capability.at("commands")) {
    granted[command.get<std::string>()].push_back(grant);
  }
  std::map<std::string, ScopeEntries, std::less<>> scopes;
  // "scopes" itself must exist, but a service may leave out "allow" or "deny", which then becomes
  // an empty list.
  for (const auto& [service, entries] : capability.at("scopes").items()) {
    scopes[service] = ScopeEntries{entries.value("allow", std::vector<std::string>{}),
                                   entries.value("deny", std::vector<std::string>{})};
  }
  return {std::move(granted), {}, std::move(scopes)};
}

// The constants are read with nlohmann's checked accessors and the helpers above, which throw; the one
// entry below turns any of that into a failure text.
ApplicationContext buildFromConstants(std::unique_ptr<EmbeddedAssetTable> assets) {
  const json config = parseConstant(appConfigText(), "application configuration");
  const json capability = parseConstant(capabilityConfigText(), "capability");
  ApplicationContext context;

  context.identity.productName = config.at("productName").get<std::string>();
  context.identity.executableName = config.at("mainBinaryName").get<std::string>();
  context.identity.versionText = config.at("version").get<std::string>();
  context.identity.identifier = config.at("identifier").at(kPlatformKey).get<std::string>();
  context.identity.description = config.at("description").get<std::string>();
  context.identity.authors = config.at("authors").get<std::string>();
  context.identity.identifierWord = config.at("identifierWord").get<std::string>();

  for (const auto& record : config.at("app").at("windows")) {
    context.windows.push_back(windowFrom(record));
  }

  const json& security = config.at("app").at("security");
  // The key must be present, yet a null or other non-string value is accepted and read as empty.
  // That emptiness is what triggers the lookup in the assets further down.
  context.security.contentSecurityPolicy =
      security.at("csp").is_string() ? security.at("csp").get<std::string>() : "";
  context.security.freezePrototype = security.at("freezePrototype").get<bool>();
  context.security.assetProtocolEnabled = security.at("assetProtocol").at("enable").get<bool>();

  context.build.devUrl = config.at("build").at("devUrl").get<std::string>();
  requireUrl(context.build.devUrl);
  context.build.frontendDist = config.at("build").at("frontendDist").get<std::string>();

  context.bundle.icons = config.at("bundle").at("icon").get<std::vector<std::string>>();

  // Both sections are stored as raw JSON without looking inside; a missing one still stops the
  // build.
  context.services.emplace("cli", config.at("plugins").at("cli"));
  context.services.emplace("updater", config.at("plugins").at("updater"));

  // The configuration names no policy of its own: the front-end build writes the one its pages need.
  if (context.security.contentSecurityPolicy.empty() && assets) {
    // Reads through `assets`, so this has to stay above the move into the context. Without a table
    // the block is skipped and the policy stays empty.
    auto policy = pagePolicyOf(*assets);
    if (!policy) {
      throw std::runtime_error(policy.error());
    }
    context.security.contentSecurityPolicy = std::move(*policy);
  }
  context.assets = std::move(assets);

  auto version = SemanticVersion::parse(context.identity.versionText);
  if (!version) {
    throw std::runtime_error(version.error());
  }
  context.identity.version = *version;

  context.permissions = permissionsFrom(capability);
  context.windowIcon = defaultWindowIcon();
  return context;
}

}  // namespace

// Takes the table over even on failure: it is destroyed while the exception unwinds, so a caller
// cannot try again with the same pointer. The JSON library's exceptions derive from std::exception
// and are caught here as well.
Result<ApplicationContext> buildApplicationContext(std::unique_ptr<EmbeddedAssetTable> assets) {
  try {
    return buildFromConstants(std::move(assets));
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
}

}  // namespace zemo
