#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace zemo {

// Reads named members of one command's JSON arguments; every refusal carries the invalid-args text.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // Each read is the value, or the invalid-args text that rejects the command. Absent or null members of
  // the optional reads are an empty optional, not a failure.
  Result<std::optional<std::string>> optionalString(std::string_view key) const;
  Result<std::optional<bool>> optionalBool(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optionalUnsigned(std::string_view key) const;
  Result<std::optional<nlohmann::json>> optionalObject(std::string_view key) const;

  Result<std::string> requiredString(std::string_view key) const;
  Result<std::uint64_t> requiredUnsigned(std::string_view key) const;
  Result<nlohmann::json> requiredObject(std::string_view key) const;
  Result<nlohmann::json> requiredArray(std::string_view key) const;

  // The same reader over a nested object, reporting under the outer key's name.
  CommandArgs nested(const nlohmann::json& object) const { return {command_, object}; }

  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  const nlohmann::json* member(std::string_view key) const;
  std::string missing(std::string_view key) const;

  std::string command_;
  const nlohmann::json& args_;
};

// Describes a JSON value's type the way refusals name it ("a string", "null", ...).
std::string describeJsonType(const nlohmann::json& value);

bool isValidUtf8(std::string_view text);

}  // namespace zemo
