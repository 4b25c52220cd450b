// The engine's cookie store. Every operation is addressed by the URL whose
// cookies it concerns and first asks whether that URL may have cookies at all.
// Safe to call from any thread; runs on the network thread in the browser.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/engine/clock.h"
#include "policy/engine/url.h"

namespace engine {

struct CookieOptions {
  bool include_httponly = false;
};

struct CanonicalCookie {
  std::string name;
  std::string value;
  std::string domain;  // the host for host-only cookies, else the Domain attribute without its dot
  bool host_only;
  std::string path;
  Time creation;
  std::optional<Time> expiry;  // none for a session cookie
  bool secure;
  bool http_only;
};

class CookieMonster {
 public:
  // Beyond this many cookies the oldest ones make room.
  static constexpr size_t kMaxCookies = 3300;
  // Expiry dates further out are brought in to this, as current browsers do.
  static constexpr std::chrono::hours kMaxLifetime{400 * 24};

  explicit CookieMonster(const Clock* clock);

  // Lets "file" URLs have cookies too; off by default.
  void SetEnableFileScheme(bool enable);

  // False when the URL may not have cookies or the line is refused.
  bool SetCookieWithOptions(const Url& url, std::string_view cookie_line, const CookieOptions& options);
  bool SetCookieWithDetails(const Url& url, std::string_view name, std::string_view value,
                            std::string_view domain, std::string_view path, std::optional<Time> expiration,
                            bool secure, bool http_only);
  // "name=value; name2=value2" for the cookies the URL would send; empty when none.
  std::string GetCookiesWithOptions(const Url& url, const CookieOptions& options);
  void DeleteCookie(const Url& url, std::string_view cookie_name);
  // Deletes the host cookies of the URL's host created in [begin, end); returns how many.
  int DeleteAllCreatedBetweenForHost(Time begin, Time end, const Url& url);

  std::vector<CanonicalCookie> GetAllCookies();

 private:
  // Called with lock_ held.
  bool IsCookieableUrl(const Url& url) const;
  bool HasCookieableScheme(const Url& url) const;
  bool SetCanonicalCookie(const Url& url, CanonicalCookie cookie, bool include_httponly);
  bool Matches(const CanonicalCookie& cookie, const Url& url, bool include_httponly, Time now) const;
  void PurgeExpired(Time now);

  const Clock* clock_;
  std::mutex lock_;
  bool enable_file_scheme_ = false;
  std::vector<CanonicalCookie> cookies_;
};

}  // namespace engine
