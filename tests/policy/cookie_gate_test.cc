// Every URL-addressed operation of the cookie store, for URLs inside and outside
// the service's domains, with the verbose log that the refusals leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/engine/cookie_monster.h"
#include "policy/engine/logging.h"
#include "policy/engine/parsed_cookie.h"
#include "policy/service_domains.h"

namespace {

using engine::CookieMonster;
using engine::Url;

// Drives the cookie store through its URL-taking calls and compares return values, readable
// cookies and log lines with tables, one row per input. Each store is given a clock that stands
// still until advanced; it starts 20805 days after the 1970 epoch, in December 2026, so ages and
// fixed expiry dates give the same result on whatever day the tests run. The gate table also swaps
// in a log sink for the length of one row. The last table needs no store and checks the date
// parser alone.
class StepClock final : public engine::Clock {
 public:
  engine::Time Now() const override { return now_; }
  void Advance(std::chrono::seconds s) { now_ += s; }

 private:
  engine::Time now_ = engine::Time(std::chrono::hours(24 * 365 * 57));
};

// Catches log messages for its own lifetime by swapping the log sink and putting the old one back.
// The sink holds this, so the object must stay where it was built, and nested captures have to end
// in reverse order for the sinks to unwind correctly.
class LogCapture {
 public:
  LogCapture() {
    previous_ = engine::SetLogSink([this](int level, std::string_view message) {
      // The level goes in front, so a level 1 message has the form "1 WARNING: ..." in which the
      // table gives its lines.
      lines_.push_back(std::to_string(level) + " " + std::string(message));
    });
  }
  ~LogCapture() { engine::SetLogSink(std::move(previous_)); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  engine::LogSink previous_;
  std::vector<std::string> lines_;
};

// These read entries 0 to 2, so the list must keep at least three domains.
const std::string kFirst(policy::kServiceDomainList[0]);
const std::string kSecond(policy::kServiceDomainList[1]);
const std::string kThird(policy::kServiceDomainList[2]);

// Each row runs the same chain on a new store: set a and b, read, delete a, read, delete the rest.
// For an accepted URL the reads give "a=1; b=2" and then "b=2"; for a refused one the calls that
// return something give false, zero or an empty string.
TEST(CookieGate, EveryOperationFollowsTheDomainAndSchemeTests) {
  struct Case {
    std::string url;
    bool file_scheme_enabled;
    // True needs both a host in a listed domain and an allowed scheme; file is allowed just when
    // the flag above is on.
    bool cookieable;
    const char* log;  // the verbose line a refusal leaves, or ""
  } const cases[] = {
      {"https://" + kFirst + "/", false, true, ""},
      {"http://www." + kFirst + "/a/b", false, true, ""},
      {"wss://chat." + kSecond + "/", false, true, ""},
      {"ws://a.b." + kThird + ":8080/", false, true, ""},
      {"https://WWW." + kFirst + "/", false, true, ""},
      {"https://www." + kFirst + "./", false, true, ""},
      {"file://" + kFirst + "/x", true, true, ""},
      {"file://" + kFirst + "/x", false, false, "1 WARNING: Unsupported cookie scheme: file"},
      {"filesystem:https://www." + kFirst + "/temporary/x", false, false,
       "1 WARNING: Unsupported cookie scheme: filesystem"},
      {"app://" + kFirst + "/index.html", false, false, "1 WARNING: Unsupported cookie scheme: app"},
      {"ftp://" + kFirst + "/", false, false, "1 WARNING: Unsupported cookie scheme: ftp"},
      // Outside the list: refused before the scheme test, silently.
      {"https://evil" + kFirst + "/", false, false, ""},
      {"https://" + kFirst + ".evil.test/", false, false, ""},
      {"https://" + kFirst + "@evil.test/", false, false, ""},
      {"https://www." + kFirst + "../", false, false, ""},
      {"filesystem:https://evil" + kFirst + "/temporary/x", false, false, ""},
      {"app://vorlan-desktop/index.html", false, false, ""},
      {"https://www.example.org/", false, false, ""},
      {"file:///home/user/x.html", true, false, ""},
      {"about:blank", false, false, ""},
      {"not a url", false, false, ""},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    StepClock clock;
    CookieMonster store(&clock);
    store.SetEnableFileScheme(c.file_scheme_enabled);
    Url url(c.url);
    // Built after the store is set up and the URL is parsed, so that it holds just what the
    // operations below log. Declared last, it is destroyed first, while the store still exists.
    LogCapture log;

    EXPECT_EQ(store.SetCookieWithOptions(url, "a=1", {}), c.cookieable);
    EXPECT_EQ(store.SetCookieWithDetails(url, "b", "2", "", "/", std::nullopt, false, false), c.cookieable);
    EXPECT_EQ(store.GetCookiesWithOptions(url, {}), c.cookieable ? "a=1; b=2" : "");
    store.DeleteCookie(url, "a");
    EXPECT_EQ(store.GetCookiesWithOptions(url, {}), c.cookieable ? "b=2" : "");
    // With a gone, b is the one cookie left in the full time range, hence 1.
    EXPECT_EQ(store.DeleteAllCreatedBetweenForHost(engine::Time::min(), engine::Time::max(), url),
              c.cookieable ? 1 : 0);
    EXPECT_TRUE(store.GetAllCookies().empty());

    std::vector<std::string> expected_log;
    // The six are two sets, two reads and two deletes; GetAllCookies takes no URL and adds no
    // line. An empty log string leaves the expected list empty, so a silent refusal must log
    // nothing at all.
    if (*c.log) expected_log.assign(6, c.log);  // one per operation above
    EXPECT_EQ(log.lines(), expected_log);
  }
}

// The host's own cookies stay out of reach of a refused URL on the same host:
// a refusal also holds for deletes.
TEST(CookieGate, RefusedUrlsCannotDeleteCookiesOfTheirHost) {
  StepClock clock;
  CookieMonster store(&clock);
  Url service("https://" + kFirst + "/");
  ASSERT_TRUE(store.SetCookieWithOptions(service, "kept=1", {}));
  // Both schemes pass the domain test, since the host is the service's own, and then fail the
  // scheme test.
  for (const char* scheme : {"app", "ftp"}) {
    Url refused(std::string(scheme) + "://" + kFirst + "/");
    store.DeleteCookie(refused, "kept");
    EXPECT_EQ(store.DeleteAllCreatedBetweenForHost(engine::Time::min(), engine::Time::max(), refused), 0);
  }
  EXPECT_EQ(store.GetCookiesWithOptions(service, {}), "kept=1");
}

// Sets one line through set_url and reads through read_url, on a new store per row so that an a=1
// from an earlier row cannot satisfy a later one. Two rows show the default path: a cookie set at
// /d/page covers /d/other but not /dx.
TEST(CookieStore, CookieLinesAndAttributes) {
  struct Case {
    const char* set_url;
    const char* line;
    // Tells whether the line was taken, not whether a cookie remains: Max-Age=0 is accepted and
    // reads back empty. The longest Max-Age does not fit into 64 bits and must still mean a far
    // expiry, not a wrapped one.
    bool accepted;
    const char* read_url;
    const char* read;
  } const cases[] = {
      {"https://www.vorlan.com/", "a=1; Domain=vorlan.com", true, "https://api.vorlan.com/", "a=1"},
      {"https://www.vorlan.com/", "a=1; Domain=.VORLAN.com", true, "https://vorlan.com/", "a=1"},
      {"https://www.vorlan.com/", "a=1", true, "https://api.vorlan.com/", ""},
      {"https://www.vorlan.com/", "a=1; Domain=vorlan.net", false, "https://www.vorlan.net/", ""},
      {"https://www.vorlan.com/", "a=1; Domain=com", false, "https://www.vorlan.com/", ""},
      {"https://www.vorlan.com/", "a=1; Domain=evilvorlan.com", false, "https://www.vorlan.com/", ""},
      {"https://www.vorlan.com/d/page", "a=1", true, "https://www.vorlan.com/d/other", "a=1"},
      {"https://www.vorlan.com/d/page", "a=1", true, "https://www.vorlan.com/dx", ""},
      {"https://www.vorlan.com/", "a=1; Path=/p", true, "https://www.vorlan.com/p/q", "a=1"},
      {"https://www.vorlan.com/", "a=1; Secure", true, "http://www.vorlan.com/", ""},
      {"https://www.vorlan.com/", "a=1; HttpOnly", false, "https://www.vorlan.com/", ""},
      {"https://www.vorlan.com/", "a=1; Max-Age=0", true, "https://www.vorlan.com/", ""},
      {"https://www.vorlan.com/", "a=1; Max-Age=99999999999999999999999", true, "https://www.vorlan.com/", "a=1"},
      {"https://www.vorlan.com/", "a=1; Max-Age=-6555555555555", true, "https://www.vorlan.com/", ""},
      {"https://www.vorlan.com/", "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, "https://www.vorlan.com/",
       ""},
      {"https://www.vorlan.com/", "a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", true, "https://www.vorlan.com/",
       "a=1"},
      {"https://www.vorlan.com/", "a=1\n; x", false, "https://www.vorlan.com/", ""},
      {"https://www.vorlan.com/", "", false, "https://www.vorlan.com/", ""},
      {"https://www.vorlan.com/", "token", true, "https://www.vorlan.com/", "token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StepClock clock;
    CookieMonster store(&clock);
    EXPECT_EQ(store.SetCookieWithOptions(Url(c.set_url), c.line, {}), c.accepted);
    EXPECT_EQ(store.GetCookiesWithOptions(Url(c.read_url), {}), c.read);
  }
}

TEST(CookieStore, ExpiryAndReplacement) {
  StepClock clock;
  CookieMonster store(&clock);
  Url url("https://www.vorlan.com/");
  // The option {true} admits HttpOnly cookies; with the default options they can be neither set,
  // replaced nor read.
  ASSERT_TRUE(store.SetCookieWithOptions(url, "s=1; HttpOnly", {true}));
  EXPECT_FALSE(store.SetCookieWithOptions(url, "s=2", {}));  // script cannot replace it
  ASSERT_TRUE(store.SetCookieWithOptions(url, "t=1; Max-Age=60", {}));
  EXPECT_EQ(store.GetCookiesWithOptions(url, {true}), "s=1; t=1");
  // 61 seconds is one past the Max-Age of t, so t drops out; s has no age and stays.
  clock.Advance(std::chrono::seconds(61));
  EXPECT_EQ(store.GetCookiesWithOptions(url, {true}), "s=1");
  EXPECT_EQ(store.GetCookiesWithOptions(url, {}), "");
}

// Two-digit years split: 94 gives 1994 and 69 gives 2069, whose 3150953377 seconds exceed a signed
// 32-bit integer. Day 32, hour 25, a missing day, the year 1500 and empty text are refused rather
// than adjusted.
TEST(CookieDate, Formats) {
  struct Case {
    const char* text;
    long long seconds;  // -1: refused
  } const cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31-Dec-2025 23:59:59 GMT", 1767225599},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"08:49:37 6 nov 69", 3150953377LL},
      {"Thu, 32 Jan 2020 00:00:00 GMT", -1},
      {"Jan 2020 00:00:00 GMT", -1},
      {"Thu, 01 Jan 1500 00:00:00 GMT", -1},
      {"01 Jan 2020 25:00:00", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<engine::Time> t = engine::ParseCookieDate(c.text);
    // Zero is a real result, the epoch itself, so a refusal is told by the missing value and not
    // by the count.
    ASSERT_EQ(t.has_value(), c.seconds >= 0);
    if (t) {
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count(), c.seconds);
    }
  }
}

}  // namespace
