#include "policy/engine/transport_security_state.h"

#include <cstring>

#include "policy/engine/histograms.h"
#include "policy/engine/transport_security_state_static.h"
#include "policy/engine/url.h"

namespace engine {
namespace {

constexpr size_t kMaxDnsNameLength = 255;
constexpr size_t kMaxLabelLength = 63;

std::string CanonicalHost(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string out(host);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const PreloadedStsRow* FindRow(const PreloadedStsRow* rows, size_t count, std::string_view wire_suffix) {
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].length == wire_suffix.size() && std::memcmp(rows[i].dns_name, wire_suffix.data(), rows[i].length) == 0) {
      return &rows[i];
    }
  }
  return nullptr;
}

bool HashesIntersect(const HashValueVector& a, const HashValueVector& b) {
  for (const HashValue& x : a) {
    for (const HashValue& y : b) {
      if (x == y) return true;
    }
  }
  return false;
}

}  // namespace

std::string CanonicalizeHostToDnsName(std::string_view host) {
  std::string canonical = CanonicalHost(host);
  if (canonical.empty()) return {};
  std::string wire;
  size_t start = 0;
  while (start <= canonical.size()) {
    size_t end = canonical.find('.', start);
    if (end == std::string::npos) end = canonical.size();
    size_t length = end - start;
    if (length == 0 || length > kMaxLabelLength) return {};
    wire.push_back(static_cast<char>(length));
    wire.append(canonical, start, length);
    start = end + 1;
  }
  wire.push_back('\0');
  return wire.size() <= kMaxDnsNameLength ? wire : std::string();
}

TransportSecurityState::TransportSecurityState(const Clock* clock) : clock_(clock) {}

void TransportSecurityState::AddHPKP(std::string_view host, Time expiry, bool include_subdomains,
                                     HashValueVector hashes) {
  std::string canonical = CanonicalHost(host);
  if (CanonicalizeHostToDnsName(canonical).empty()) return;
  dynamic_pins_[canonical] = PinState{expiry, include_subdomains, std::move(hashes)};
}

bool TransportSecurityState::IsBuildTimely() const {
  return clock_->Now() - BuildTime() < kPreloadedTableLifetime;
}

std::optional<TransportSecurityState::PreloadedState> TransportSecurityState::GetStaticDomainState(
    std::string_view host, bool sni_available) const {
  if (!IsBuildTimely()) return std::nullopt;
  std::string wire = CanonicalizeHostToDnsName(host);
  // Every suffix at a label boundary, from the whole host down to its last label;
  // the first row found decides.
  for (size_t i = 0; i + 1 < wire.size(); i += static_cast<unsigned char>(wire[i]) + 1) {
    std::string_view suffix = std::string_view(wire).substr(i);
    const PreloadedStsRow* row = FindRow(kPreloadedSts, kNumPreloadedSts, suffix);
    if (row == nullptr && sni_available) row = FindRow(kPreloadedSniSts, kNumPreloadedSniSts, suffix);
    if (row == nullptr) continue;
    if (i != 0 && !row->include_subdomains) return std::nullopt;
    return PreloadedState{row->https_required, row->domain_id};
  }
  return std::nullopt;
}

const TransportSecurityState::PinState* TransportSecurityState::GetDynamicPinState(std::string_view host) {
  std::string canonical = CanonicalHost(host);
  Time now = clock_->Now();
  for (size_t start = 0; start < canonical.size();) {
    std::string_view suffix = std::string_view(canonical).substr(start);
    auto it = dynamic_pins_.find(suffix);
    if (it != dynamic_pins_.end()) {
      if (it->second.expiry <= now) {
        dynamic_pins_.erase(it);
      } else if (start == 0 || it->second.include_subdomains) {
        return &it->second;
      }
    }
    size_t dot = canonical.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return nullptr;
}

bool TransportSecurityState::CheckPublicKeyPins(std::string_view host, bool sni_available,
                                                bool is_issued_by_known_root,
                                                const HashValueVector& public_key_hashes,
                                                std::string* failure_log) {
  // Chains to roots that the user added (a company proxy, a debugging tool) are
  // exempt, as pins are meant to catch mis-issuance by public authorities.
  if (!is_issued_by_known_root) return true;
  const PinState* pins = GetDynamicPinState(host);
  if (pins == nullptr || pins->hashes.empty()) return true;

  if (HashesIntersect(public_key_hashes, pins->hashes)) {
    RecordBooleanHistogram("Net.PublicKeyPinSuccess", true);
    return true;
  }
  std::optional<PreloadedState> preloaded = GetStaticDomainState(host, sni_available);
  RecordEnumerationHistogram("Net.PublicKeyPinFailureDomain", preloaded ? preloaded->domain_id : 0,
                             kPreloadedDomainIdBoundary);
  RecordBooleanHistogram("Net.PublicKeyPinSuccess", false);
  if (failure_log) {
    *failure_log = "Rejecting public key chain for domain " + std::string(host) +
                   ": none of its keys is among the host's " + std::to_string(pins->hashes.size()) + " pins";
  }
  return false;
}

bool TransportSecurityState::ShouldUpgradeToSSL(std::string_view host, bool sni_available) {
  std::optional<PreloadedState> preloaded = GetStaticDomainState(host, sni_available);
  return preloaded && preloaded->https_required;
}

Url UpgradeToHttpsIfRequired(const Url& url, TransportSecurityState& state) {
  if (!url.SchemeIs("http") && !url.SchemeIs("ws")) return url;
  if (!state.ShouldUpgradeToSSL(url.host(), /*sni_available=*/true)) return url;
  return url.ReplaceScheme(url.SchemeIs("http") ? "https" : "wss");
}

}  // namespace engine
