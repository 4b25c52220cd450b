// URLs and host names from outside: parsing never fails badly, canonical forms are
// stable, the domain test agrees with a label-by-label reading, and nothing of a
// URL can make a storage file name leave its directory or exceed a file name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "policy/cookie_gate.h"
#include "policy/disk_backed_storage.h"
#include "policy/engine/dom_storage_area.h"
#include "policy/engine/transport_security_state.h"
#include "policy/engine/url.h"
#include "policy/service_domains.h"
#include "policy/service_host.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The host's labels end with the domain's labels (domain: no leading or trailing dot).
bool LabelModel(std::string_view host, std::string_view domain) {
  if (host.empty()) return false;
  if (host.back() == '.') host.remove_suffix(1);
  std::string h, d;
  for (char c : host) h.push_back(Lower(c));
  for (char c : domain) d.push_back(Lower(c));
  return h == d || (h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
                    h[h.size() - d.size() - 1] == '.');
}

// A name the preloaded transport-security lookup takes.
bool DnsNameModel(std::string_view host) { return !engine::CanonicalizeHostToDnsName(host).empty(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  engine::Url url(input);
  if (url.is_valid()) {
    engine::Url again(url.spec());
    Check(again.is_valid() && again.spec() == url.spec());
    const engine::Url& judged = url.inner_url() ? *url.inner_url() : url;
    for (std::string_view domain : policy::kServiceDomainList) {
      Check(url.DomainIs(domain) == LabelModel(judged.host(), domain));
    }
    Check(policy::IsServiceCookieUrl(url) ==
          (DnsNameModel(judged.host()) &&
           (url.DomainIs(policy::kServiceDomainList[0]) || url.DomainIs(policy::kServiceDomainList[1]) ||
            url.DomainIs(policy::kServiceDomainList[2]))));
    engine::Url origin = url.GetOrigin();
    if (origin.is_valid()) {
      policy::IsDiskBackedOrigin(origin);
      std::string name = engine::OriginIdentifier(origin);
      Check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
      Check(name != "." && name != "..");
      Check(engine::StorageFileName(name, ".localstorage").size() <= engine::kMaxStorageFileNameLength);
    }
  }

  // "host\ndomain": the host-level test against the model.
  size_t newline = input.find('\n');
  if (newline != std::string_view::npos) {
    std::string_view host = input.substr(0, newline);
    std::string_view domain = input.substr(newline + 1);
    bool plain_domain = !domain.empty() && domain.front() != '.' && domain.back() != '.';
    if (plain_domain) Check(engine::HostIsInDomain(host, domain) == LabelModel(host, domain));
    Check(policy::IsServiceHost(host) == (DnsNameModel(host) && LabelModel(host, policy::kServiceDomain)));
  }
  return 0;
}
