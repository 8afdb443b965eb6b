#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemo {

enum class ExecutionContext { Local, Remote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> remoteOrigins;  // patterns; used only by remote grants
  std::vector<std::string> windowPatterns;
  std::vector<std::string> webviewPatterns;
};

struct ScopeEntries {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Who is calling: the bridge fills this from the web view that sent the command.
struct CallerIdentity {
  std::string windowLabel;
  std::string webviewLabel;
  bool localContent = false;
  std::string origin;
};

// Which commands the page may call and which files the file service may touch. Built once by the
// context builder; read-only afterwards.
class CommandPermissionTable {
 public:
  CommandPermissionTable() = default;
  CommandPermissionTable(std::map<std::string, std::vector<CommandGrant>, std::less<>> granted,
                         std::map<std::string, std::vector<CommandGrant>, std::less<>> denied,
                         std::map<std::string, ScopeEntries, std::less<>> globalScopes)
      : granted_(std::move(granted)), denied_(std::move(denied)), globalScopes_(std::move(globalScopes)) {}

  // The grants that admit this call; nullopt when the call is refused.
  std::optional<std::vector<CommandGrant>> resolveAccess(std::string_view command,
                                                         const CallerIdentity& caller) const;
  ScopeEntries globalScope(std::string_view service) const;

  std::size_t grantedCommandCount() const { return granted_.size(); }
  // Test builds grant their own commands; release builds never call this.
  void grantForTesting(const std::string& command, CommandGrant grant) {
    granted_[command].push_back(std::move(grant));
  }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> granted_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_;
  std::map<std::string, ScopeEntries, std::less<>> globalScopes_;
};

bool grantMatches(const CommandGrant& grant, const CallerIdentity& caller);

}  // namespace zemo
