// What the engine knows about hosts that must be reached over HTTPS and about the
// public keys they must present: pins learnt at run time and the preloaded tables.
// Lives on the network thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "policy/engine/clock.h"
#include "policy/engine/hash_value.h"
#include "policy/engine/url.h"

namespace engine {

class TransportSecurityState {
 public:
  // The preloaded tables are trusted for this long after the build.
  static constexpr std::chrono::hours kPreloadedTableLifetime{70 * 24};

  // Static pins of the preloaded tables are off: only their HTTPS rule applies.
  explicit TransportSecurityState(const Clock* clock);

  // Pins `host` (and with `include_subdomains` every host below it) to keys whose
  // hash is among `hashes` until `expiry`.
  void AddHPKP(std::string_view host, Time expiry, bool include_subdomains, HashValueVector hashes);

  // Passes when the chain does not end in a known root or the host has no pins;
  // otherwise one of the chain's hashes must be pinned. A failure describes itself
  // in `failure_log`.
  bool CheckPublicKeyPins(std::string_view host, bool sni_available, bool is_issued_by_known_root,
                          const HashValueVector& public_key_hashes, std::string* failure_log);

  // True when requests to `host` must use HTTPS.
  bool ShouldUpgradeToSSL(std::string_view host, bool sni_available);

  struct PreloadedState {
    bool https_required;
    int domain_id;
  };
  // The preloaded tables' verdict for `host`; none after the tables' lifetime.
  std::optional<PreloadedState> GetStaticDomainState(std::string_view host, bool sni_available) const;

 private:
  struct PinState {
    Time expiry;
    bool include_subdomains;
    HashValueVector hashes;
  };

  bool IsBuildTimely() const;
  const PinState* GetDynamicPinState(std::string_view host);

  const Clock* clock_;
  std::map<std::string, PinState, std::less<>> dynamic_pins_;  // by canonical host
};

// The host as a DNS name in wire form (labels behind their length bytes, a final
// zero byte), lower case, one trailing dot ignored; empty when it is no valid name.
std::string CanonicalizeHostToDnsName(std::string_view host);

// The URL with "http" replaced by "https" ("ws" by "wss") when the state requires
// HTTPS for its host; the URL itself otherwise.
Url UpgradeToHttpsIfRequired(const Url& url, TransportSecurityState& state);

}  // namespace engine
