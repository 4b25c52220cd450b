// Reads a Set-Cookie line ("name=value; Domain=...; Path=/; Max-Age=60; Secure").
// The line comes from a server, so every part is bounded and checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/engine/clock.h"

namespace engine {

struct ParsedCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;  // as given, leading dot included
  std::optional<std::string> path;
  std::optional<Time> expires;
  std::optional<int64_t> max_age_seconds;
  bool secure = false;
  bool http_only = false;
};

// Longer lines are refused whole, as browsers do.
inline constexpr size_t kMaxCookieLineLength = 4096;

// Empty when the line holds a control character, is too long or has no pair.
std::optional<ParsedCookie> ParseCookieLine(std::string_view line);

// The cookie date format: day, month name, year and h:m:s in any order between
// delimiters, in UTC.
std::optional<Time> ParseCookieDate(std::string_view text);

}  // namespace engine
