/*
 * Checks URL parsing with tables of input strings and expected results. One table compares the
 * canonical spelling, host and port, and also which inputs are refused; another asks whether a
 * URL's host lies within a domain; the last derives the origin and an https version. Each row
 * builds its own Url, so rows share no state and their order does not matter. New edge cases
 * belong in the tables, since the loops treat the rows alike.
 */
#include <gtest/gtest.h>

#include "policy/engine/url.h"

namespace {

using engine::Url;

// A port of -1 means that none is named beyond the scheme's default: 443 on https disappears from
// the spelling, while 8443 stays. Percent escapes in a host are decoded before it is judged, so
// %76 becomes "v", but %2f would become a slash and the URL is refused. A backslash turns into a
// slash in the path, yet is kept in the query.
TEST(Url, CanonicalParts) {
  struct Case {
    const char* input;
    const char* spec;  // nullptr: invalid
    const char* host;
    int port;
  } const cases[] = {
      {"HTTP://WWW.Vorlan.COM/a", "http://www.vorlan.com/a", "www.vorlan.com", -1},
      {"https://vorlan.com:443", "https://vorlan.com/", "vorlan.com", -1},
      {"https://vorlan.com:8443/x?q#f", "https://vorlan.com:8443/x?q#f", "vorlan.com", 8443},
      {"http://user:pw@vorlan.com/", "http://user:pw@vorlan.com/", "vorlan.com", -1},
      {"http://vorlan.com@evil.test/", "http://vorlan.com@evil.test/", "evil.test", -1},
      // A backslash ends the authority, as in browsers: the host is evil.test.
      {"http://evil.test\\@vorlan.com/", "http://evil.test/@vorlan.com/", "evil.test", -1},
      {"http://a/b\\c?d\\e", "http://a/b/c?d\\e", "a", -1},
      {"http://vorlan.com./", "http://vorlan.com./", "vorlan.com.", -1},
      {"http://%76orlan.com/", "http://vorlan.com/", "vorlan.com", -1},
      {"http://[::1]:8080/", "http://[::1]:8080/", "[::1]", 8080},
      {"http://a/b/../c/./d", "http://a/c/d", "a", -1},
      {"  http://a/ b  ", "http://a/%20b", "a", -1},
      {"app://vorlan-desktop/index.html", "app://vorlan-desktop/index.html", "vorlan-desktop", -1},
      {"file:///etc/hosts", "file:///etc/hosts", "", -1},
      {"file://vorlan.com/x", "file://vorlan.com/x", "vorlan.com", -1},
      {"filesystem:https://vorlan.com/temporary/x", "filesystem:https://vorlan.com/temporary/x", "", -1},
      {"about:blank", "about:blank", "", -1},
      {"data:text/plain,hi", "data:text/plain,hi", "", -1},
      {"http://evil.test%2fvorlan.com/", nullptr, nullptr, 0},
      {"http://a b/", nullptr, nullptr, 0},
      {"http://vorlan.com:65536/", nullptr, nullptr, 0},
      {"http://vorlan.com:8x/", nullptr, nullptr, 0},
      {"http:///", nullptr, nullptr, 0},
      {"http://[::1/", nullptr, nullptr, 0},
      {"http://%zz/", nullptr, nullptr, 0},
      {"http://a%/", nullptr, nullptr, 0},
      {"filesystem:filesystem:http://a/", nullptr, nullptr, 0},
      {"filesystem:about:blank", nullptr, nullptr, 0},
      {"vorlan.com", nullptr, nullptr, 0},
      {"1http://a/", nullptr, nullptr, 0},
      {"", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Url url(c.input);
    ASSERT_EQ(url.is_valid(), c.spec != nullptr);
    // Refused rows carry a null host and port 0 only as fillers, which must not reach the
    // comparisons below.
    if (!c.spec) continue;
    EXPECT_EQ(url.spec(), c.spec);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    // Canonical spellings are stable.
    EXPECT_EQ(Url(url.spec()).spec(), url.spec());
  }
}

// A match has to begin at a label boundary, so a longer name that merely ends in the same letters
// fails. One trailing dot on the host is ignored when the domain has none, but a domain with a dot
// needs a host with one. An empty domain matches nothing, and a filesystem URL is judged by its
// inner host.
TEST(Url, DomainIs) {
  struct Case {
    const char* url;
    const char* domain;
    bool expected;
  } const cases[] = {
      {"https://vorlan.com/", "vorlan.com", true},
      {"https://www.vorlan.com/", "vorlan.com", true},
      {"https://a.b.vorlan.com:8443/", "vorlan.com", true},
      {"https://WWW.VORLAN.COM/", "vorlan.com", true},
      {"https://www.vorlan.com./", "vorlan.com", true},
      {"https://www.vorlan.com../", "vorlan.com", false},
      {"https://evilvorlan.com/", "vorlan.com", false},
      {"https://vorlan.com.evil.test/", "vorlan.com", false},
      {"https://vorlan.com/", "VORLAN.COM", true},
      {"https://vorlan.com./", "vorlan.com.", true},
      {"https://vorlan.com/", "vorlan.com.", false},
      {"https://www.vorlan.com/", ".vorlan.com", true},
      {"https://vorlan.com/", "", false},
      {"filesystem:https://www.vorlan.com/temporary/", "vorlan.com", true},
      {"filesystem:https://evilvorlan.com/temporary/", "vorlan.com", false},
      {"file:///vorlan.com", "vorlan.com", false},
      {"about:vorlan.com", "vorlan.com", false},
      {"not a url", "vorlan.com", false},
  };
  for (const Case& c : cases) {
    // The same URL appears with several domains, so the trace names both.
    SCOPED_TRACE(std::string(c.url) + " in " + c.domain);
    EXPECT_EQ(Url(c.url).DomainIs(c.domain), c.expected);
  }
}

// The default port is judged anew under the new scheme: an explicit 443 on http is part of the
// origin, but vanishes once the URL is https, while 8080 survives. A refused change or a missing
// origin shows as an empty spec.
TEST(Url, OriginAndSchemeReplacement) {
  struct Case {
    const char* url;
    const char* origin;  // "" for none
    const char* https;   // ReplaceScheme("https"); "" when refused
  } const cases[] = {
      {"http://vorlan.com/a?b", "http://vorlan.com/", "https://vorlan.com/a?b"},
      {"http://vorlan.com:8080/", "http://vorlan.com:8080/", "https://vorlan.com:8080/"},
      {"http://vorlan.com:443/", "http://vorlan.com:443/", "https://vorlan.com/"},
      {"filesystem:https://vorlan.com/temporary/x", "https://vorlan.com/", ""},
      {"app://vorlan-desktop/index.html", "app://vorlan-desktop/", "https://vorlan-desktop/index.html"},
      {"about:blank", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Url url(c.url);
    EXPECT_EQ(url.GetOrigin().spec(), c.origin);
    EXPECT_EQ(url.ReplaceScheme("https").spec(), c.https);
  }
}

}  // namespace
