/*
 * Reads typed values out of a command's JSON arguments and words the errors for those that do not
 * fit. The optional readers find a key through member and treat an absent or null one as no value;
 * requiredString, requiredUnsigned and requiredObject build on them and turn no value into a
 * missing-key error. A wrong type is an error in either kind, described through describeJsonType.
 */
#include "commands/command_args.hpp"

#include "core/error_texts.hpp"

namespace zemo {

namespace {

std::string invalidType(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describeJsonType(value) + ", expected " + std::string(expected);
}

}  // namespace

// Numbers and booleans are quoted with their value, so a 5 where text is wanted reads "invalid
// type: integer `5`, expected a string". Strings, arrays and objects are named by kind only, which
// keeps their content out of the message.
std::string describeJsonType(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, and leads
    // above 0xF4 because they would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      // Each following byte adds six bits: E2 82 AC starts as 2, becomes 130, then 8364, which is
      // U+20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

// Arguments that are not an object have no members, so every key then counts as absent. The
// pointer leads into args_ and is good only while that value is unchanged.
const nlohmann::json* CommandArgs::member(std::string_view key) const {
  if (!args_.is_object()) {
    return nullptr;
  }
  const auto found = args_.find(std::string(key));
  return found == args_.end() ? nullptr : &*found;
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return texts::invalidArgs(key, command_, reason);
}

std::string CommandArgs::missing(std::string_view key) const {
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

Result<std::optional<std::string>> CommandArgs::optionalString(std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) {
    return std::optional<std::string>();
  }
  if (!value->is_string()) {
    return fail(invalid(key, invalidType(*value, "a string")));
  }
  // Taken by reference, so the text is copied only once it has passed the check.
  const auto& text = value->get_ref<const std::string&>();
  if (!isValidUtf8(text)) {
    return fail(invalid(key, "text is not valid UTF-8"));
  }
  return std::optional<std::string>(text);
}

Result<std::optional<bool>> CommandArgs::optionalBool(std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) {
    return std::optional<bool>();
  }
  if (!value->is_boolean()) {
    return fail(invalid(key, invalidType(*value, "a boolean")));
  }
  return std::optional<bool>(value->get<bool>());
}

Result<std::optional<std::uint64_t>> CommandArgs::optionalUnsigned(std::string_view key) const {
  using Number = std::optional<std::uint64_t>;
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) {
    return Number();
  }
  if (value->is_number_unsigned()) {
    return Number(value->get<std::uint64_t>());
  }
  // Covers non-negative values stored in the signed type. A negative one falls through to the
  // error at the end.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return Number(static_cast<std::uint64_t>(value->get<std::int64_t>()));
  }
  if (value->is_number_float()) {
    // The page's numbers arrive as JSON numbers; 5.0 is still the integer 5.
    const double number = value->get<double>();
    // The range is checked before the cast, which is undefined for a double that does not fit. The
    // cast back then finds fractions: 5.5 becomes 5 and no longer equals itself. The limit is 2 to
    // the 53rd, up to which a double holds each integer exactly.
    if (number >= 0 && number <= 9007199254740992.0 &&
        number == static_cast<double>(static_cast<std::uint64_t>(number))) {
      return Number(static_cast<std::uint64_t>(number));
    }
  }
  return fail(invalid(key, invalidType(*value, "a non-negative integer")));
}

Result<std::optional<nlohmann::json>> CommandArgs::optionalObject(std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) {
    return std::optional<nlohmann::json>();
  }
  if (!value->is_object()) {
    return fail(invalid(key, invalidType(*value, "a map")));
  }
  return std::optional<nlohmann::json>(*value);
}

// A wrong type keeps the error from optionalString; only an absent or null key becomes the
// missing-key error.
Result<std::string> CommandArgs::requiredString(std::string_view key) const {
  auto read = optionalString(key);
  if (!read) {
    return std::move(read).failure();
  }
  if (!read->has_value()) {
    return fail(missing(key));
  }
  // The first star opens the Result and the second the optional, so the text is moved out without
  // a copy.
  return std::move(**read);
}

Result<std::uint64_t> CommandArgs::requiredUnsigned(std::string_view key) const {
  auto read = optionalUnsigned(key);
  if (!read) {
    return std::move(read).failure();
  }
  if (!read->has_value()) {
    return fail(missing(key));
  }
  return **read;
}

Result<nlohmann::json> CommandArgs::requiredObject(std::string_view key) const {
  auto read = optionalObject(key);
  if (!read) {
    return std::move(read).failure();
  }
  if (!read->has_value()) {
    return fail(missing(key));
  }
  return std::move(**read);
}

// Asks member directly, so null is told apart from an absent key here: it gives "invalid type:
// null, expected a sequence". The types of the elements are left to the caller.
Result<nlohmann::json> CommandArgs::requiredArray(std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr) {
    return fail(missing(key));
  }
  if (!value->is_array()) {
    return fail(invalid(key, invalidType(*value, "a sequence")));
  }
  return *value;
}

}  // namespace zemo
