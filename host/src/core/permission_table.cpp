/*
 * Decides whether a caller may run a command by matching its labels and origin against stored
 * grants. Matching denials are checked first and win over grants; a command without a matching
 * grant is refused. The methods here only read the tables and take no lock.
 */
#include "core/permission_table.hpp"

#include <algorithm>

#include "core/glob.hpp"

namespace zemo {
namespace {

bool anyMatches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [text](const std::string& pattern) { return globMatches(pattern, text); });
}

}  // namespace

bool grantMatches(const CommandGrant& grant, const CallerIdentity& caller) {
  if (grant.context == ExecutionContext::Local && !caller.localContent) {
    return false;
  }
  // A remote grant needs both non-local content and a matching origin, so an empty origin list
  // admits nobody.
  if (grant.context == ExecutionContext::Remote &&
      (caller.localContent || !anyMatches(grant.remoteOrigins, caller.origin))) {
    return false;
  }
  // One matching label is enough: a window pattern admits the caller whatever its web view label
  // is.
  return anyMatches(grant.windowPatterns, caller.windowLabel) ||
         anyMatches(grant.webviewPatterns, caller.webviewLabel);
}

std::optional<std::vector<CommandGrant>> CommandPermissionTable::resolveAccess(
    std::string_view command, const CallerIdentity& caller) const {
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    bool deniedHere =
        std::any_of(denied->second.begin(), denied->second.end(),
                    [&caller](const CommandGrant& grant) { return grantMatches(grant, caller); });
    if (deniedHere) {
      return std::nullopt;
    }
  }
  auto found = granted_.find(command);
  if (found == granted_.end()) {
    return std::nullopt;
  }
  std::vector<CommandGrant> kept;
  std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(kept),
               [&caller](const CommandGrant& grant) { return grantMatches(grant, caller); });
  // An empty list becomes nullopt, so a returned list holds at least one grant.
  if (kept.empty()) {
    return std::nullopt;
  }
  return kept;
}

ScopeEntries CommandPermissionTable::globalScope(std::string_view service) const {
  auto found = globalScopes_.find(service);
  return found == globalScopes_.end() ? ScopeEntries{} : found->second;
}

}  // namespace zemo
