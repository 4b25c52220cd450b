// Cookies are kept only for the service: a URL may have cookies only when its
// host is one of the service's domains or lies below one.
#pragma once

#include "policy/engine/url.h"

namespace policy {

// The domain test of `url` against each domain of the service domain list, for
// hosts that are DNS names.
bool IsServiceCookieUrl(const engine::Url& url);

}  // namespace policy
