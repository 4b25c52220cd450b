// Service hosts have their public-key pins checked after every certificate
// verification, even one that failed.
#pragma once

#include <string_view>

namespace policy {

// True for the service domain and every host below it that is a DNS name; one
// trailing dot and letter case do not matter.
bool IsServiceHost(std::string_view host);

}  // namespace policy
