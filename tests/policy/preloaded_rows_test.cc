// The service's rows of the preloaded strict-transport table, read back in the
// table's own format and through the transport-security state at day 69 and 71
// after the build.
#include <gtest/gtest.h>

#include <cstring>

#include "policy/engine/transport_security_state.h"
#include "policy/engine/transport_security_state_static.h"
#include "policy/preloaded_service_rows.h"
#include "policy/service_domains.h"

namespace {

using engine::TransportSecurityState;
using engine::Url;

// Checks a built-in table of strict-transport rows from two sides: the bytes and flags of the
// rows, and what the transport security state makes of them. Clocks set to a number of days after
// the build decide whether the state still honours the rows. The rows hold host names in DNS wire
// form, and the conversion into that form has its own test at the end. Another test separates pins
// stored in the rows, which are not applied, from pins added at run time, which are.
const std::string kService(policy::kServiceDomain);

class DayClock final : public engine::Clock {
 public:
  explicit DayClock(int day) : day_(day) {}
  engine::Time Now() const override { return engine::BuildTime() + std::chrono::hours(24 * day_); }

 private:
  int day_;
};

// The list ends with a null pointer. It may be empty but must not itself be null: pins_bad gives 0
// because its first entry is the null.
size_t PinCount(const char* const* pins) {
  size_t n = 0;
  while (pins[n]) ++n;
  return n;
}

TEST(PreloadedRows, FormatOfTheServiceRows) {
  // Guards the subtractions below, which with fewer than two rows would index outside the table.
  ASSERT_GE(engine::kNumPreloadedSts, 2u);
  // The service's rows are expected last, the domain before the api host, so a row appended after
  // them makes this test fail.
  const engine::PreloadedStsRow& domain = engine::kPreloadedSts[engine::kNumPreloadedSts - 2];
  const engine::PreloadedStsRow& api = engine::kPreloadedSts[engine::kNumPreloadedSts - 1];
  struct Case {
    const engine::PreloadedStsRow& row;
    std::string host;
    bool include_subdomains;
  } const cases[] = {{domain, kService, true}, {api, "api." + kService, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string wire = engine::CanonicalizeHostToDnsName(c.host);
    // Checked first because memcmp reads this many bytes from both sides. The length includes the
    // final zero: vorlan.com takes 1 + 6 + 1 + 3 + 1 = 12.
    ASSERT_EQ(c.row.length, wire.size());
    EXPECT_EQ(std::memcmp(c.row.dns_name, wire.data(), wire.size()), 0);
    EXPECT_EQ(c.row.include_subdomains, c.include_subdomains);
    EXPECT_TRUE(c.row.https_required);
    EXPECT_EQ(PinCount(c.row.pins_good), 2u);
    EXPECT_EQ(PinCount(c.row.pins_bad), 0u);
    EXPECT_EQ(c.row.domain_id, 253);
  }
  EXPECT_EQ(sizeof(policy::kServicePrimaryPin), 21u);  // 20 digest bytes and the literal's zero
  EXPECT_NE(std::memcmp(domain.pins_good[0], api.pins_good[0], 20), 0);
  EXPECT_EQ(engine::kPreloadedDomainIdBoundary, 254);
}

TEST(PreloadedRows, EveryRowIsWellFormed) {
  for (size_t i = 0; i < engine::kNumPreloadedSts; ++i) {
    const engine::PreloadedStsRow& row = engine::kPreloadedSts[i];
    SCOPED_TRACE(i);
    // Walking the labels lands on the final zero at exactly the stated length.
    size_t at = 0;
    while (at < row.length && row.dns_name[at] != 0) at += static_cast<unsigned char>(row.dns_name[at]) + 1;
    EXPECT_EQ(at + 1, row.length);
    EXPECT_LE(row.length, sizeof(row.dns_name));
    EXPECT_LT(row.domain_id, engine::kPreloadedDomainIdBoundary);
  }
}

TEST(PreloadedRows, HonouredFor70DaysAfterTheBuild) {
  struct Case {
    std::string host;
    bool upgraded_within_70_days;
  } const cases[] = {
      {kService, true},
      {"www." + kService, true},
      {"a.b.c." + kService, true},
      {"WWW." + kService + ".", true},
      {"api." + kService, true},
      {"x.api." + kService, false},  // the API row matches first and has no subdomains
      {"evil" + kService, false},
      {"www." + std::string(policy::kServiceDomainList[1]), false},
      {std::string(policy::kServiceDomainList[2]), false},
      {"x.preloaded.test", true},
  };
  // One day on either side of the limit: on day 71 no host is upgraded, whatever the table says.
  for (int day : {69, 71}) {
    DayClock clock(day);
    TransportSecurityState state(&clock);
    for (const Case& c : cases) {
      SCOPED_TRACE("day " + std::to_string(day) + " " + c.host);
      bool expected = c.upgraded_within_70_days && day < 70;
      EXPECT_EQ(state.ShouldUpgradeToSSL(c.host, true), expected);
      // Both sides go through Url, so upper case and a trailing dot in the host are treated alike
      // and the comparison turns on the scheme.
      EXPECT_EQ(engine::UpgradeToHttpsIfRequired(Url("http://" + c.host + "/call?id=1"), state).spec(),
                Url((expected ? "https://" : "http://") + c.host + "/call?id=1").spec());
      EXPECT_EQ(engine::UpgradeToHttpsIfRequired(Url("ws://" + c.host + "/"), state).scheme(),
                expected ? "wss" : "ws");
    }
  }
}

// With the second argument false, the host from the SNI table is no longer upgraded, while the
// service's rows apply either way.
TEST(PreloadedRows, TheSniTableNeedsSni) {
  DayClock clock(1);
  TransportSecurityState state(&clock);
  EXPECT_TRUE(state.ShouldUpgradeToSSL("a.sni-only.test", true));
  EXPECT_FALSE(state.ShouldUpgradeToSSL("a.sni-only.test", false));
  EXPECT_TRUE(state.ShouldUpgradeToSSL("www." + kService, false));
}

// Static pins are off: the rows' digests never judge a chain, and only pins
// learnt at run time do.
TEST(PreloadedRows, StaticPinsAreNotLoaded) {
  DayClock clock(1);
  TransportSecurityState state(&clock);
  // 32 bytes is the length of a SHA-256 digest; this one matches no pin set below.
  engine::HashValueVector unrelated = {{engine::HashAlgorithm::kSha256, std::string(32, 'x')}};
  for (std::string host : {kService, "www." + kService, "api." + kService}) {
    std::string log;
    EXPECT_TRUE(state.CheckPublicKeyPins(host, true, true, unrelated, &log)) << host;
    EXPECT_TRUE(log.empty());
  }
  // The true flag extends the pin to subdomains, so www is now bound to the 'p' digest. The chain
  // offers just the 'x' digest, and the call that passed in the loop above fails and fills the
  // log.
  state.AddHPKP(kService, clock.Now() + std::chrono::hours(1), true,
                {{engine::HashAlgorithm::kSha256, std::string(32, 'p')}});
  std::string log;
  EXPECT_FALSE(state.CheckPublicKeyPins("www." + kService, true, true, unrelated, &log));
  EXPECT_FALSE(log.empty());
  // Expired pins are forgotten.
  DayClock later(2);
  TransportSecurityState expired_state(&later);
  // The pin expires on day 1 while this state's clock reads day 2, so it has already run out when
  // it is added.
  expired_state.AddHPKP(kService, clock.Now(), true, {{engine::HashAlgorithm::kSha256, std::string(32, 'p')}});
  EXPECT_TRUE(expired_state.CheckPublicKeyPins(kService, true, true, unrelated, &log));
}

// The wire form puts a length byte before each label, lowers the case, drops one trailing dot and
// ends with a zero. That zero is the literal's own terminator: "\001a" has two characters, and the
// length 3 takes it in. Empty labels or an empty host give an empty string.
TEST(PreloadedRows, DnsNames) {
  struct Case {
    const char* host;
    const char* wire;  // "" for refused
    size_t length;
  } const cases[] = {
      {"Vorlan.COM.", "\006vorlan\003com", 12},
      {"a", "\001a", 3},
      {"", "", 0},
      {".", "", 0},
      {"a..b", "", 0},
      {".a", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(engine::CanonicalizeHostToDnsName(c.host), std::string(c.wire, c.length));
  }
  // A label holds at most 63 bytes, because DNS keeps the two top bits of the length byte for
  // other uses; 64 is therefore refused.
  EXPECT_TRUE(engine::CanonicalizeHostToDnsName(std::string(64, 'a') + ".com").empty());
  EXPECT_FALSE(engine::CanonicalizeHostToDnsName(std::string(63, 'a') + ".com").empty());
}

}  // namespace
