// Web Storage is kept on disk only for the service domain and for the
// application's own pages under "app"; every other origin's lives in memory.
#pragma once

#include "policy/engine/url.h"

namespace policy {

bool IsDiskBackedOrigin(const engine::Url& origin);

}  // namespace policy
