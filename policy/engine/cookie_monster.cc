/*
 * Keeps the cookies in one vector guarded by one mutex. Both setters turn their input into a
 * CanonicalCookie and hand it to SetCanonicalCookie, which replaces, deletes or evicts as needed.
 * Reading for a URL and deleting by name share Matches, so they agree on which cookies a URL
 * reaches. No timer removes expired cookies: Matches passes over them, and they are purged when a
 * cookie is stored or the full list is taken. The public methods take the lock and the private
 * ones rely on it, because std::mutex cannot be locked twice by one thread.
 */
#include "policy/engine/cookie_monster.h"

#include <algorithm>

#include "policy/cookie_gate.h"
#include "policy/engine/logging.h"
#include "policy/engine/parsed_cookie.h"

namespace engine {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The directory of the URL's path: "/a/b/c" -> "/a/b", "/a" -> "/".
std::string DefaultPath(const Url& url) {
  const std::string& path = url.path();
  size_t slash = path.rfind('/');
  // A slash at index 0 needs its own case: substr would give an empty path, and PathMatches needs
  // a non-empty one.
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// A prefix counts only if it ends at a path boundary: "/foo" matches "/foo" and "/foo/bar" but not
// "/foobar", where index 4 holds 'b'. `cookie_path` must not be empty, since back() is called on
// it; both setters see to that.
bool PathMatches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
  return request_path.size() == cookie_path.size() || cookie_path.back() == '/' ||
         request_path[cookie_path.size()] == '/';
}

// The semicolon is refused as well because it separates cookies in the line that
// GetCookiesWithOptions builds. The cast keeps bytes from 0x80 up from looking negative, and so
// like control characters, where char is signed.
bool HasControlCharacter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ';';
  });
}

// The cookie's domain for `url`: the host itself, or a Domain attribute that the
// host lies in. A single label ("com") is refused: it would reach whole registries.
std::optional<std::string> CookieDomain(const Url& url, std::string_view attribute, bool* host_only) {
  std::string host = url.host();
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (attribute.empty()) {
    *host_only = true;
    return host;
  }
  // One leading dot is dropped, so ".Example.com" and "example.com" give the same stored domain.
  std::string domain = ToLower(attribute.front() == '.' ? attribute.substr(1) : attribute);
  if (domain.empty() || domain.find('.') == std::string::npos || domain.back() == '.') return std::nullopt;
  if (!HostIsInDomain(host, domain)) return std::nullopt;
  *host_only = false;
  return domain;
}

}  // namespace

// The clock is not owned and must outlive the store.
CookieMonster::CookieMonster(const Clock* clock) : clock_(clock) {}

void CookieMonster::SetEnableFileScheme(bool enable) {
  std::lock_guard<std::mutex> lock(lock_);
  enable_file_scheme_ = enable;
}

bool CookieMonster::IsCookieableUrl(const Url& url) const {
  // Cookies are for the service alone: other sites can neither keep nor read any.
  if (!policy::IsServiceCookieUrl(url)) return false;
  return HasCookieableScheme(url);
}

// Reads enable_file_scheme_, hence the need for the lock. A refused scheme is logged at level 1.
bool CookieMonster::HasCookieableScheme(const Url& url) const {
  for (std::string_view scheme : {"http", "https", "ws", "wss"}) {
    if (url.SchemeIs(scheme)) return true;
  }
  if (enable_file_scheme_ && url.SchemeIs("file")) return true;
  VerboseLog(1, "WARNING: Unsupported cookie scheme: " + url.scheme());
  return false;
}

bool CookieMonster::SetCookieWithOptions(const Url& url, std::string_view cookie_line,
                                         const CookieOptions& options) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!IsCookieableUrl(url)) return false;
  std::optional<ParsedCookie> parsed = ParseCookieLine(cookie_line);
  if (!parsed) return false;
  bool host_only = true;
  std::optional<std::string> domain = CookieDomain(url, parsed->domain.value_or(""), &host_only);
  if (!domain) return false;

  Time now = clock_->Now();
  // Max-Age wins over Expires when both are present. Max-Age=0 gives an expiry equal to `now`,
  // which the <= test in SetCanonicalCookie treats as past. With neither attribute the expiry
  // stays empty and the cookie is a session cookie.
  std::optional<Time> expiry;
  if (parsed->max_age_seconds) {
    // Zero or less expires the cookie at once; the cap keeps the sum inside the clock's range.
    expiry = *parsed->max_age_seconds <= 0
                 ? now
                 : now + std::min<std::chrono::seconds>(std::chrono::seconds(*parsed->max_age_seconds), kMaxLifetime);
  } else if (parsed->expires) {
    expiry = std::min(*parsed->expires, now + kMaxLifetime);
  }
  // A Path that is missing, empty or without a leading slash falls back to the URL's directory, so
  // the stored path is never empty.
  std::string path = parsed->path && !parsed->path->empty() && parsed->path->front() == '/' ? *parsed->path
                                                                                            : DefaultPath(url);
  return SetCanonicalCookie(url,
                            CanonicalCookie{std::move(parsed->name), std::move(parsed->value), *domain, host_only,
                                            std::move(path), now, expiry, parsed->secure, parsed->http_only},
                            options.include_httponly);
}

// Takes the fields directly, with no line to parse, so it checks the characters and the length
// itself. It passes include_httponly as true and may therefore create and replace HttpOnly
// cookies.
bool CookieMonster::SetCookieWithDetails(const Url& url, std::string_view name, std::string_view value,
                                         std::string_view domain, std::string_view path,
                                         std::optional<Time> expiration, bool secure, bool http_only) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!IsCookieableUrl(url)) return false;
  if (HasControlCharacter(name) || HasControlCharacter(value) || HasControlCharacter(path) ||
      name.size() + value.size() > kMaxCookieLineLength) {
    return false;
  }
  bool host_only = true;
  std::optional<std::string> cookie_domain = CookieDomain(url, domain, &host_only);
  if (!cookie_domain) return false;
  Time now = clock_->Now();
  // Only the far end is capped; a date in the past stays as it is and deletes the cookie.
  if (expiration) expiration = std::min(*expiration, now + kMaxLifetime);
  std::string cookie_path = !path.empty() && path.front() == '/' ? std::string(path) : DefaultPath(url);
  return SetCanonicalCookie(url,
                            CanonicalCookie{std::string(name), std::string(value), *cookie_domain, host_only,
                                            std::move(cookie_path), now, expiration, secure, http_only},
                            /*include_httponly=*/true);
}

// Returns true for a deletion too. The order matters: the old cookie is erased before the expiry
// is tested, which is how an expired cookie removes its stored namesake.
bool CookieMonster::SetCanonicalCookie(const Url& url, CanonicalCookie cookie, bool include_httponly) {
  if (cookie.http_only && !include_httponly) return false;
  Time now = clock_->Now();
  // Name, domain, host_only and path together identify a cookie. A host-only cookie and a domain
  // cookie of the same name can therefore exist side by side.
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const CanonicalCookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.host_only == cookie.host_only &&
           c.path == cookie.path;
  });
  if (same != cookies_.end()) {
    // Script may not replace what the server marked HttpOnly.
    if (same->http_only && !include_httponly) return false;
    cookies_.erase(same);
  }
  // An expiry in the past deletes the cookie and stores nothing.
  if (cookie.expiry && *cookie.expiry <= now) return true;
  // Purging first keeps a live cookie from being evicted while expired ones still take up room.
  PurgeExpired(now);
  // One eviction is enough, as a call adds at most one cookie: 3300 drops to 3299 and the push
  // brings it back to 3300. The victim is the oldest by creation, whichever host it belongs to.
  if (cookies_.size() >= kMaxCookies) {
    cookies_.erase(std::min_element(cookies_.begin(), cookies_.end(),
                                    [](const CanonicalCookie& a, const CanonicalCookie& b) {
                                      return a.creation < b.creation;
                                    }));
  }
  cookies_.push_back(std::move(cookie));
  return true;
}

bool CookieMonster::Matches(const CanonicalCookie& cookie, const Url& url, bool include_httponly,
                            Time now) const {
  if (cookie.expiry && *cookie.expiry <= now) return false;
  if (cookie.http_only && !include_httponly) return false;
  if (cookie.secure && !url.SchemeIsCryptographic()) return false;
  std::string host = url.host();
  // CookieDomain stored the host without its trailing dot, so the dot must go here too or
  // "example.com." would miss its own host-only cookies.
  if (!host.empty() && host.back() == '.') host.pop_back();
  bool domain_matches = cookie.host_only ? host == cookie.domain : HostIsInDomain(host, cookie.domain);
  return domain_matches && PathMatches(url.path(), cookie.path);
}

// Session cookies have no expiry and stay.
void CookieMonster::PurgeExpired(Time now) {
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [now](const CanonicalCookie& c) { return c.expiry && *c.expiry <= now; }),
                 cookies_.end());
}

std::string CookieMonster::GetCookiesWithOptions(const Url& url, const CookieOptions& options) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!IsCookieableUrl(url)) return std::string();
  Time now = clock_->Now();
  // These pointers into cookies_ hold only while the vector is unchanged; the lock is kept until
  // the line is built.
  std::vector<const CanonicalCookie*> matching;
  for (const CanonicalCookie& c : cookies_) {
    if (Matches(c, url, options.include_httponly, now)) matching.push_back(&c);
  }
  // Longer paths first, then older cookies first.
  std::stable_sort(matching.begin(), matching.end(), [](const CanonicalCookie* a, const CanonicalCookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->creation < b->creation;
  });
  std::string line;
  for (const CanonicalCookie* c : matching) {
    if (!line.empty()) line += "; ";
    // A cookie without a name is sent as its bare value, with no "=" in front.
    line += c->name.empty() ? c->value : c->name + "=" + c->value;
  }
  return line;
}

// Removes each cookie of that name the URL would be sent, HttpOnly ones included, so several paths
// may go at once. A Secure cookie stays when the URL's scheme is not cryptographic.
void CookieMonster::DeleteCookie(const Url& url, std::string_view cookie_name) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!IsCookieableUrl(url)) return;
  Time now = clock_->Now();
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const CanonicalCookie& c) {
                                  return c.name == cookie_name && Matches(c, url, /*include_httponly=*/true, now);
                                }),
                 cookies_.end());
}

int CookieMonster::DeleteAllCreatedBetweenForHost(Time begin, Time end, const Url& url) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!IsCookieableUrl(url)) return 0;
  std::string host = url.host();
  if (!host.empty() && host.back() == '.') host.pop_back();
  size_t before = cookies_.size();
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const CanonicalCookie& c) {
                                  // Domain cookies stay even if they reach this host. Matches is
                                  // not used, so path, Secure and expiry play no part. As `end` is
                                  // excluded, adjoining ranges never cover the same cookie twice.
                                  return c.host_only && c.domain == host && c.creation >= begin &&
                                         c.creation < end;
                                }),
                 cookies_.end());
  return static_cast<int>(before - cookies_.size());
}

std::vector<CanonicalCookie> CookieMonster::GetAllCookies() {
  std::lock_guard<std::mutex> lock(lock_);
  PurgeExpired(clock_->Now());
  // A copy, so the caller can use it after the lock is released.
  return cookies_;
}

}  // namespace engine
