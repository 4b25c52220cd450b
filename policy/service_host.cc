#include "policy/service_host.h"

#include "policy/dns_host_name.h"
#include "policy/engine/url.h"
#include "policy/service_domains.h"

namespace policy {

// The same label-boundary match as the cookie gate: comparing the last two labels
// would miss a service domain of three labels and a host with a trailing dot, and
// so skip the pin check for them. A host that is no DNS name is no service host,
// as it is for the cookie gate.
bool IsServiceHost(std::string_view host) {
  return IsDnsHostName(host) && engine::HostIsInDomain(host, kServiceDomain);
}

}  // namespace policy
