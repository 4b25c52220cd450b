// Host names that the DNS can carry. The transport-security table is looked up
// only for such names, so the service's policies grant nothing to any other:
// a host that gets the service's cookies or pins must also get its HTTPS rows.
#pragma once

#include <string_view>

namespace policy {

// Labels of 1 to 63 bytes and at most 253 bytes in all; one trailing dot (the
// root) is allowed on top.
bool IsDnsHostName(std::string_view host);

}  // namespace policy
