#include "policy/cookie_gate.h"

#include "policy/service_domains.h"

namespace policy {

bool IsServiceCookieUrl(const engine::Url& url) {
  for (std::string_view domain : kServiceDomainList) {
    if (url.DomainIs(domain)) return true;
  }
  return false;
}

}  // namespace policy
