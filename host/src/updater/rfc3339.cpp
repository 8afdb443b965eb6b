/*
 * Checks a time stamp from left to right with a small cursor class, then rebuilds the text from
 * the parsed numbers. Date and clock fields are range-checked as soon as each is read, so the
 * first fault decides the failure reason. The offset is kept rather than converted to UTC, and the
 * fraction digits are copied untouched.
 */
#include "updater/rfc3339.hpp"

#include <array>
#include <cstdio>

#include "core/error_texts.hpp"

namespace zemo {
namespace {

namespace utext = texts::updater;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool atEnd() const { return at_ >= text_.size(); }
  [[nodiscard]] char peek() const { return atEnd() ? '\0' : text_[at_]; }
  // Does no bounds check: callers peek first and skip only a character they have seen.
  void skip() { ++at_; }

  // Exactly `count` digits.
  Result<int> digits(int count) {
    // Builds the number digit by digit: "2024" passes through 2, 20, 202 and 2024. The callers ask
    // for at most four digits, so an int cannot overflow.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (atEnd()) {
        return fail(std::string(utext::kDateEnded));
      }
      const char c = text_[at_];
      if (c < '0' || c > '9') {
        return fail(utext::dateBadCharacter(at_));
      }
      value = value * 10 + (c - '0');
      ++at_;
    }
    return value;
  }

  // Consumes one character out of the set `allowed`. It does not report which one matched, so a
  // caller that needs to know peeks beforehand.
  Result<void> expect(std::string_view allowed) {
    if (atEnd()) {
      return fail(std::string(utext::kDateEnded));
    }
    if (allowed.find(text_[at_]) == std::string_view::npos) {
      return fail(utext::dateBadCharacter(at_));
    }
    ++at_;
    return {};
  }

  // Takes as many digits as follow, possibly none; the caller rejects the empty case. The result
  // is a view into the caller's text, not a copy.
  std::string_view fraction() {
    const std::size_t start = at_;
    while (!atEnd() && text_[at_] >= '0' && text_[at_] <= '9') {
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// 2024 and 2000 are leap years, 1900 and 2023 are not.
bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to lie in 1 to 12, because at() throws for an index outside the
// table.
int daysIn(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays.at(static_cast<std::size_t>(month - 1));
}

}  // namespace

Result<std::string> normalizeRfc3339(std::string_view text) {
  Reader in(text);
  auto year = in.digits(4);
  if (!year) {
    return year.failure();
  }
  if (auto dash = in.expect("-"); !dash) {
    return dash.failure();
  }
  auto month = in.digits(2);
  if (!month) {
    return month.failure();
  }
  if (*month < 1 || *month > 12) {
    return fail(utext::dateInvalid("month"));
  }
  if (auto dash = in.expect("-"); !dash) {
    return dash.failure();
  }
  auto day = in.digits(2);
  if (!day) {
    return day.failure();
  }
  // Relies on the month check above. 2024-02-29 passes, while 2023-02-29 fails because daysIn()
  // gives 28.
  if (*day < 1 || *day > daysIn(*year, *month)) {
    return fail(utext::dateInvalid("day"));
  }
  if (auto separator = in.expect("Tt "); !separator) {
    return separator.failure();
  }
  auto hour = in.digits(2);
  if (!hour) {
    return hour.failure();
  }
  if (*hour > 23) {
    return fail(utext::dateInvalid("hour"));
  }
  if (auto colon = in.expect(":"); !colon) {
    return colon.failure();
  }
  auto minute = in.digits(2);
  if (!minute) {
    return minute.failure();
  }
  if (*minute > 59) {
    return fail(utext::dateInvalid("minute"));
  }
  if (auto colon = in.expect(":"); !colon) {
    return colon.failure();
  }
  auto second = in.digits(2);
  if (!second) {
    return second.failure();
  }
  // 60 is a leap second.
  if (*second > 60) {
    return fail(utext::dateInvalid("second"));
  }
  std::string_view fraction;
  if (in.peek() == '.') {
    in.skip();
    fraction = in.fraction();
    if (fraction.empty()) {
      return fail(utext::dateInvalid("fraction of a second"));
    }
  }
  int offsetMinutes = 0;
  char sign = '+';
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.skip();
  } else {
    if (in.atEnd()) {
      return fail(std::string(utext::kDateNoOffset));
    }
    // Remembered before expect() moves past it, since the output needs the sign again.
    sign = in.peek();
    if (auto signChar = in.expect("+-"); !signChar) {
      return signChar.failure();
    }
    auto offsetHour = in.digits(2);
    if (!offsetHour) {
      return offsetHour.failure();
    }
    if (auto colon = in.expect(":"); !colon) {
      return colon.failure();
    }
    auto offsetMinute = in.digits(2);
    if (!offsetMinute) {
      return offsetMinute.failure();
    }
    if (*offsetHour > 23 || *offsetMinute > 59) {
      return fail(utext::dateInvalid("time-zone offset"));
    }
    // "+02:30" becomes 150 minutes, which the output splits back into 150 / 60 = 2 and 150 % 60 =
    // 30.
    offsetMinutes = *offsetHour * 60 + *offsetMinute;
  }
  if (!in.atEnd()) {
    return fail(std::string(utext::kDateTrailing));
  }

  std::array<char, 32> head{};
  std::snprintf(head.data(), head.size(), "%04d-%02d-%02dT%02d:%02d:%02d", *year, *month, *day, *hour,
                *minute, *second);
  std::string out = head.data();
  if (!fraction.empty()) {
    out += "." + std::string(fraction);
  }
  // Both "+00:00" and "-00:00" end up here and are written as "Z".
  if (offsetMinutes == 0) {
    out += "Z";
  } else {
    std::array<char, 16> offset{};
    std::snprintf(offset.data(), offset.size(), "%c%02d:%02d", sign, offsetMinutes / 60, offsetMinutes % 60);
    out += offset.data();
  }
  return out;
}

}  // namespace zemo
