#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zemo {

// A value read from a command's arguments, or the text that rejects the command.
template <class T>
struct Checked {
  std::optional<T> value;
  std::string error;

  static Checked ok(T v) { return Checked{std::move(v), {}}; }
  static Checked fail(std::string text) { return Checked{std::nullopt, std::move(text)}; }
  bool failed() const { return !value.has_value(); }
};

// Reads named members of one command's JSON arguments; every refusal carries the invalid-args text.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // Absent or null members give std::nullopt as the value with no error.
  Checked<std::optional<std::string>> optionalString(std::string_view key) const;
  Checked<std::optional<bool>> optionalBool(std::string_view key) const;
  Checked<std::optional<std::uint64_t>> optionalUnsigned(std::string_view key) const;
  Checked<std::optional<nlohmann::json>> optionalObject(std::string_view key) const;

  Checked<std::string> requiredString(std::string_view key) const;
  Checked<std::uint64_t> requiredUnsigned(std::string_view key) const;
  Checked<nlohmann::json> requiredObject(std::string_view key) const;
  Checked<nlohmann::json> requiredArray(std::string_view key) const;

  // The same reader over a nested object, reporting under the outer key's name.
  CommandArgs nested(const nlohmann::json& object) const { return CommandArgs(command_, object); }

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
