/*
 * Decides from the origin's scheme, then its domain, and keeps no state.
 */
#include "policy/disk_backed_storage.h"

#include "policy/service_domains.h"

namespace policy {

bool IsDiskBackedOrigin(const engine::Url& origin) {
  return origin.SchemeIs("app") || origin.DomainIs(kServiceDomain);
}

}  // namespace policy
