// Set-Cookie lines from servers, stored for a service URL and read back: no line
// crashes the store, and what is read back never holds a line break or a ';'
// inside one cookie.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "policy/engine/cookie_monster.h"
#include "policy/engine/parsed_cookie.h"
#include "policy/service_domains.h"

namespace {

class FixedClock final : public engine::Clock {
 public:
  engine::Time Now() const override { return engine::Time(std::chrono::hours(24 * 365 * 57)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FixedClock clock;
  static const engine::Url url("https://www." + std::string(policy::kServiceDomain) + "/a/b");
  std::string_view line(reinterpret_cast<const char*>(data), size);
  engine::ParseCookieDate(line);
  engine::CookieMonster store(&clock);
  store.SetCookieWithOptions(url, line, {true});
  std::string read = store.GetCookiesWithOptions(url, {true});
  for (char c : read) {
    if (c == '\n' || c == '\r' || c == '\0') __builtin_trap();
  }
  for (const engine::CanonicalCookie& cookie : store.GetAllCookies()) {
    if (cookie.name.find(';') != std::string::npos || cookie.value.find(';') != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
