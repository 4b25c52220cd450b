#include "policy/engine/transport_security_state_static.h"

#include "policy/preloaded_service_rows.h"

namespace engine {
namespace {

const char* const kNoPins[] = {nullptr};

}  // namespace

// The engine's own rows stand in for its long list of preloaded sites; the
// service's rows follow them.
const PreloadedStsRow kPreloadedSts[] = {
    {16, true, "\011preloaded\004test", true, kNoPins, kNoPins, 1},
    {23, false, "\006single\011preloaded\004test", true, kNoPins, kNoPins, 2},
    VORLAN_PRELOADED_SERVICE_ROWS,
};
const size_t kNumPreloadedSts = sizeof(kPreloadedSts) / sizeof(kPreloadedSts[0]);

const PreloadedStsRow kPreloadedSniSts[] = {
    {15, true, "\010sni-only\004test", true, kNoPins, kNoPins, 3},
};
const size_t kNumPreloadedSniSts = sizeof(kPreloadedSniSts) / sizeof(kPreloadedSniSts[0]);

const int kPreloadedDomainIdBoundary = policy::kServiceDomainId + 1;

}  // namespace engine
