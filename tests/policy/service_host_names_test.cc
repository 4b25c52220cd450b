// Hosts at the edges of what a DNS name may be, judged by the three policies that
// decide what a host under the service domain gets: its cookies, its pin check and
// its HTTPS row. A host gets all three or none.
#include <gtest/gtest.h>

#include <string>

#include "policy/cookie_gate.h"
#include "policy/engine/cookie_monster.h"
#include "policy/engine/transport_security_state.h"
#include "policy/service_domains.h"
#include "policy/service_host.h"
#include "tests/policy/host_of_length.h"

namespace {

using engine::Url;

const std::string kService(policy::kServiceDomain);

class BuildDayClock final : public engine::Clock {
 public:
  engine::Time Now() const override { return engine::BuildTime() + std::chrono::hours(24); }
};

TEST(ServiceHostNames, CookiesPinsAndHttpsAgree) {
  struct Case {
    std::string host;
    bool service;
  } const cases[] = {
      {"www." + kService, true},
      {"www." + kService + ".", true},
      {std::string(63, 'a') + "." + kService, true},
      {HostOfLength(kService, 253), true},
      {HostOfLength(kService, 253) + ".", true},  // the root's dot does not count
      // Empty labels.
      {"." + kService, false},
      {"a.." + kService, false},
      {".." + kService, false},
      {"www." + kService + "..", false},
      // Labels and names longer than the DNS carries.
      {std::string(64, 'a') + "." + kService, false},
      {HostOfLength(kService, 254), false},
      {HostOfLength(kService, 254) + ".", false},
  };
  BuildDayClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " (" + std::to_string(c.host.size()) + " bytes)");
    Url http("http://" + c.host + "/");
    Url filesystem("filesystem:http://" + c.host + "/temporary/x");
    ASSERT_TRUE(http.is_valid());
    ASSERT_TRUE(filesystem.is_valid());

    engine::CookieMonster store(&clock);
    EXPECT_EQ(store.SetCookieWithOptions(http, "a=1", {}), c.service);
    EXPECT_EQ(store.SetCookieWithOptions(http, "b=2; Domain=" + kService, {}), c.service);
    EXPECT_EQ(store.GetCookiesWithOptions(Url("http://" + kService + "/"), {}), c.service ? "b=2" : "");
    EXPECT_EQ(store.GetCookiesWithOptions(http, {}), c.service ? "a=1; b=2" : "");

    // A filesystem URL is judged by the host of its inner URL.
    EXPECT_EQ(policy::IsServiceCookieUrl(filesystem), c.service);

    EXPECT_EQ(policy::IsServiceHost(c.host), c.service);

    engine::TransportSecurityState state(&clock);
    EXPECT_EQ(state.ShouldUpgradeToSSL(c.host, true), c.service);
  }
}

}  // namespace
