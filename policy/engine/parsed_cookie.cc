/*
 * Turns a Set-Cookie line into its name, value and attributes. ParseCookieLine refuses a bad line
 * as a whole, takes the pair before the first semicolon, then walks the attributes, skipping
 * unknown ones. Expiry dates go to ParseCookieDate, which sorts tokens into time, day, month and
 * year by shape rather than position. Both work on views into the caller's text and copy only what
 * they keep.
 */
#include "policy/engine/parsed_cookie.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsWhitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The colon (0x3a) is left out of these ranges, so that "10:18:14" stays one token.
bool IsDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
         (c >= 0x7b && c <= 0x7e);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to `max_digits` digits at the start of `s`; the digit count goes to `used`.
std::optional<int> LeadingNumber(std::string_view s, size_t max_digits, size_t* used) {
  size_t n = 0;
  int value = 0;
  while (n < s.size() && IsDigit(s[n])) {
    // A longer run of digits fails instead of being cut: with a limit of 2, "2021" is no day and
    // stays available as the year.
    if (++n > max_digits) return std::nullopt;
    value = value * 10 + (s[n - 1] - '0');
  }
  if (n == 0) return std::nullopt;
  *used = n;
  return value;
}

// Writes the fields as it goes, so a failed call may leave some changed: "09" sets the hour and
// then fails for want of a colon. The caller relies on the values only after a success, which sets
// all three.
bool ParseTime(std::string_view token, int* hour, int* minute, int* second) {
  int* fields[3] = {hour, minute, second};
  for (int i = 0; i < 3; ++i) {
    size_t used = 0;
    std::optional<int> v = LeadingNumber(token, 2, &used);
    if (!v) return false;
    *fields[i] = *v;
    token.remove_prefix(used);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return false;
      token.remove_prefix(1);
    }
  }
  return true;
}

// Only the first three letters count, so "June" and "jun" both give 6.
std::optional<int> MonthOf(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return std::nullopt;
  std::string prefix = ToLower(token.substr(0, 3));
  for (size_t m = 0; m < kMonths.size(); ++m) {
    if (prefix == kMonths[m]) return static_cast<int>(m) + 1;
  }
  return std::nullopt;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts the year from March, which puts the leap day last: January and February belong to the
  // year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<Time> ParseCookieDate(std::string_view text) {
  std::optional<int> day, month, year;
  int hour = 0, minute = 0, second = 0;
  bool have_time = false;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    size_t used = 0;
    std::optional<int> number;
    // Each token fills the first field still open that it fits. In "Wed, 09 Jun 2021 10:18:14
    // GMT", "09" is the day, "Jun" the month and "2021" the year, while "Wed" and "GMT" fit
    // nothing and are dropped. Trying the day before the year matters, as "09" would pass for
    // either.
    if (!have_time && ParseTime(token, &hour, &minute, &second)) {
      have_time = true;
    } else if (!day && (number = LeadingNumber(token, 2, &used))) {
      day = number;
    } else if (!month && (number = MonthOf(token))) {
      month = number;
    } else if (!year && (number = LeadingNumber(token, 4, &used)) && used >= 2) {
      year = number;
    }
  }
  if (!day || !month || !year || !have_time) return std::nullopt;
  int y = *year;
  // Two-digit years fall in 1970 to 2069: 94 becomes 1994 and 21 becomes 2021.
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  if (*day < 1 || *day > 31 || y < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int64_t seconds = DaysFromCivil(y, *month, *day) * 86400 + hour * 3600 + minute * 60 + second;
  // Far dates are clamped to what the clock can hold rather than overflowing it.
  constexpr int64_t kLatest = std::chrono::duration_cast<std::chrono::seconds>(Time::duration::max()).count();
  return Time(std::chrono::seconds(std::clamp(seconds, -kLatest, kLatest)));
}

std::optional<ParsedCookie> ParseCookieLine(std::string_view line) {
  if (line.size() > kMaxCookieLineLength) return std::nullopt;
  // The unsigned type lets bytes from 0x80 up pass; as negative chars they would count as control
  // characters.
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
  }
  ParsedCookie cookie;
  size_t end = line.find(';');
  std::string_view pair = Trim(line.substr(0, end));
  // Splits at the first "=" only, so "a=b=c" has the name "a" and the value "b=c".
  size_t equals = pair.find('=');
  if (equals == std::string_view::npos) {
    cookie.value = std::string(pair);  // a bare token is a value with an empty name
  } else {
    cookie.name = std::string(Trim(pair.substr(0, equals)));
    cookie.value = std::string(Trim(pair.substr(equals + 1)));
  }
  if (cookie.name.empty() && cookie.value.empty()) return std::nullopt;

  while (end != std::string_view::npos) {
    // `end` is an offset into what is left of the line, so the prefix goes before the next search.
    // A repeated domain or path overwrites the earlier one.
    line.remove_prefix(end + 1);
    end = line.find(';');
    std::string_view attribute = Trim(line.substr(0, end));
    size_t eq = attribute.find('=');
    std::string key = ToLower(Trim(attribute.substr(0, eq)));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
    if (key == "domain") {
      cookie.domain = std::string(value);
    } else if (key == "path") {
      cookie.path = std::string(value);
    } else if (key == "expires") {
      cookie.expires = ParseCookieDate(value);
    } else if (key == "max-age") {
      bool negative = !value.empty() && value.front() == '-';
      std::string_view digits = value.substr(negative ? 1 : 0);
      // Without digits the loop below would end at once and pass as a count of 0.
      if (digits.empty()) continue;
      // Counts beyond 10^17 s stop growing: they are past any expiry anyway.
      int64_t seconds = 0;
      size_t used = 0;
      for (; used < digits.size() && IsDigit(digits[used]); ++used) {
        if (seconds < 100'000'000'000'000'000) seconds = seconds * 10 + (digits[used] - '0');
      }
      // One character that is no digit voids the whole count: "60" gives 60 and "-1" gives -1, but
      // "6x" leaves max_age_seconds as it was.
      if (used == digits.size()) cookie.max_age_seconds = negative ? -seconds : seconds;
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.http_only = true;
    }
  }
  return cookie;
}

}  // namespace engine
