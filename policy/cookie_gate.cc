#include "policy/cookie_gate.h"

#include "policy/dns_host_name.h"
#include "policy/service_domains.h"

namespace policy {

bool IsServiceCookieUrl(const engine::Url& url) {
  // The domain test alone takes hosts with an empty label (".<domain>",
  // "a..<domain>") for service hosts; such names never get the service's HTTPS
  // row, so its cookies would travel to them in the clear.
  const engine::Url& target = url.inner_url() ? *url.inner_url() : url;
  if (!IsDnsHostName(target.host())) return false;
  for (std::string_view domain : kServiceDomainList) {
    if (url.DomainIs(domain)) return true;
  }
  return false;
}

}  // namespace policy
