/*
 * Converts window states to and from JSON text. kMembers ties both directions together: its order
 * fixes the positions in the array form, the index ranges in readState and the value list in
 * serializeWindowStates, so these must change together. Reading goes from parseWindowStates
 * through readState, where membersOf finds the ten values and the typed readers check them. The
 * first failure is passed up and no partial map is returned.
 */
#include "window_state/window_state_json.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/error_texts.hpp"

namespace zemo {
namespace {

using Json = nlohmann::json;

// Member names in file order; the array form lists the values in this order too.
constexpr std::array<std::string_view, 10> kMembers = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// The parser stores non-negative integers as unsigned and negative ones as signed. So -1 passes
// the integer test but is out of range, as is 4294967296, while 1.0 is a floating-point number and
// fails as not an integer.
Result<std::uint32_t> readUnsigned(const Json& value, std::string_view label, std::string_view member) {
  if (!value.is_number_integer()) {
    return fail(texts::windowStateMember(label, member, texts::kMemberNotInteger));
  }
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  return fail(texts::windowStateMember(label, member, texts::kMemberOutOfRange));
}

Result<std::int32_t> readSigned(const Json& value, std::string_view label, std::string_view member) {
  if (!value.is_number_integer()) {
    return fail(texts::windowStateMember(label, member, texts::kMemberNotInteger));
  }
  // Unsigned values are compared as such, because one above the signed 64-bit range would turn
  // negative if read as int64_t. 2147483647 is the largest accepted.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(value.get<std::uint64_t>());
    }
    return fail(texts::windowStateMember(label, member, texts::kMemberOutOfRange));
  }
  // Negative numbers arrive here; -2147483648 is still accepted, one less is not.
  const auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return fail(texts::windowStateMember(label, member, texts::kMemberOutOfRange));
  }
  return static_cast<std::int32_t>(number);
}

// Nothing is converted: 0, 1 or "true" is refused.
Result<bool> readBool(const Json& value, std::string_view label, std::string_view member) {
  if (!value.is_boolean()) {
    return fail(texts::windowStateMember(label, member, texts::kMemberNotBoolean));
  }
  return value.get<bool>();
}

// The ten values, in member order, from either form.
Result<std::array<const Json*, 10>> membersOf(const Json& state, std::string_view label) {
  // The pointers refer into the given JSON value, which must outlive them; parseWindowStates keeps
  // its document alive throughout.
  std::array<const Json*, 10> values{};
  if (state.is_array()) {
    // Without names only the position tells the values apart, so the count must match exactly.
    if (state.size() != kMembers.size()) {
      return fail(texts::windowStateValueCount(label, state.size()));
    }
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      values[i] = &state[i];
    }
    return values;
  }
  if (!state.is_object()) {
    return fail(texts::windowStateNotAState(label));
  }
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    const auto found = state.find(kMembers[i]);
    if (found == state.end()) {
      return fail(texts::windowStateMember(label, kMembers[i], texts::kMemberMissing));
    }
    values[i] = &*found;
  }
  return values;
}

// Reads in three runs that follow kMembers: indexes 0 and 1 are the sides, 2 to 5 the coordinates,
// 6 to 9 the flags. The order of each pointer array must match its run, or values land in the
// wrong fields.
Result<SavedWindowState> readState(const Json& json, std::string_view label) {
  auto members = membersOf(json, label);
  if (!members) {
    return members.failure();
  }
  const auto& values = *members;
  SavedWindowState state;
  const std::array<std::uint32_t*, 2> sizes = {&state.width, &state.height};
  for (std::size_t i = 0; i < 2; ++i) {
    auto number = readUnsigned(*values[i], label, kMembers[i]);
    if (!number) {
      return number.failure();
    }
    *sizes[i] = *number;
  }
  const std::array<std::int32_t*, 4> positions = {&state.x, &state.y, &state.prevX, &state.prevY};
  for (std::size_t i = 0; i < 4; ++i) {
    // For example, i = 2 reads value 4 into prevX, and a failure names "prev_x".
    auto number = readSigned(*values[2 + i], label, kMembers[2 + i]);
    if (!number) {
      return number.failure();
    }
    *positions[i] = *number;
  }
  const std::array<bool*, 4> flags = {&state.maximized, &state.visible, &state.decorated, &state.fullscreen};
  for (std::size_t i = 0; i < 4; ++i) {
    auto flag = readBool(*values[6 + i], label, kMembers[6 + i]);
    if (!flag) {
      return flag.failure();
    }
    *flags[i] = *flag;
  }
  return state;
}

}  // namespace

Result<WindowStateMap> parseWindowStates(std::string_view text) {
  // The false turns exceptions off: a syntax error yields a discarded value, tested next.
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    return fail(std::string(texts::kWindowStateNotJson));
  }
  if (!document.is_object()) {
    return fail(std::string(texts::kWindowStateNotObject));
  }
  WindowStateMap states;
  for (const auto& [label, json] : document.items()) {
    auto state = readState(json, label);
    if (!state) {
      // One bad state rejects the whole file, good states included.
      return state.failure();
    }
    states.emplace(label, *state);
  }
  return states;
}

std::string serializeWindowStates(const WindowStateMap& states) {
  // The ordered type keeps insertion order; the plain one sorts names and would put "decorated"
  // first.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [label, state] : states) {
    const std::array<nlohmann::ordered_json, 10> values = {
        state.width, state.height,    state.x,       state.y,         state.prevX,
        state.prevY, state.maximized, state.visible, state.decorated, state.fullscreen};
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    // The object form is the one written; the array form is only read.
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      entry[std::string(kMembers[i])] = values[i];
    }
    document[label] = std::move(entry);
  }
  // Non-ASCII characters in labels are written as they are, not as escapes. Invalid UTF-8 is
  // replaced, where the default handler would throw and the save would be lost.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zemo
