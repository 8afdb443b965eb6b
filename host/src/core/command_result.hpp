#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zemo {

// What a host command hands back to the page: a JSON value, raw bytes (file reads) or one failure text.
struct CommandResult {
  enum class Kind { Json, Bytes, Error };

  Kind kind = Kind::Json;
  nlohmann::ordered_json json;
  std::vector<std::uint8_t> bytes;
  std::string error;

  static CommandResult ok(nlohmann::ordered_json value = nullptr) {
    CommandResult result;
    result.json = std::move(value);
    return result;
  }
  static CommandResult raw(std::vector<std::uint8_t> data) {
    CommandResult result;
    result.kind = Kind::Bytes;
    result.bytes = std::move(data);
    return result;
  }
  static CommandResult fail(std::string message) {
    CommandResult result;
    result.kind = Kind::Error;
    result.error = std::move(message);
    return result;
  }
  bool failed() const { return kind == Kind::Error; }
};

}  // namespace zemo
