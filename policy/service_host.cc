#include "policy/service_host.h"

#include "policy/engine/url.h"
#include "policy/service_domains.h"

namespace policy {

// The same label-boundary match as the cookie gate: comparing the last two labels
// would miss a service domain of three labels and a host with a trailing dot, and
// so skip the pin check for them.
bool IsServiceHost(std::string_view host) { return engine::HostIsInDomain(host, kServiceDomain); }

}  // namespace policy
