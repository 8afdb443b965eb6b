#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace zemo {

// What a host command hands back on success: a JSON value, or raw bytes (file reads). A failure is the
// Result's text; the bridge turns either into the page's answer.
class CommandAnswer {
 public:
  // `return nullptr;`, `return path;`, `return json;` from a command answer JSON.
  CommandAnswer(nlohmann::ordered_json json = nullptr) : body_(std::move(json)) {}  // NOLINT(*-explicit-*)
  static CommandAnswer bytes(std::vector<std::uint8_t> data) {
    CommandAnswer answer;
    answer.body_ = std::move(data);
    return answer;
  }

  bool isBytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(body_); }
  // The JSON value; null for a raw answer.
  const nlohmann::ordered_json& json() const {
    static const nlohmann::ordered_json none;
    return isBytes() ? none : std::get<nlohmann::ordered_json>(body_);
  }
  // The raw bytes; empty for a JSON answer.
  const std::vector<std::uint8_t>& rawBytes() const {
    static const std::vector<std::uint8_t> none;
    return isBytes() ? std::get<std::vector<std::uint8_t>>(body_) : none;
  }
  // The raw bytes moved out, so a large answer reaches the page without a copy; empty for a JSON answer.
  std::vector<std::uint8_t> takeBytes() && {
    return isBytes() ? std::move(std::get<std::vector<std::uint8_t>>(body_)) : std::vector<std::uint8_t>();
  }

 private:
  std::variant<nlohmann::ordered_json, std::vector<std::uint8_t>> body_;
};

// Every command's outcome.
using CommandOutcome = Result<CommandAnswer>;

}  // namespace zemo
