/*
 * Turns the VORLAN_BUILD_TIME macro, taken as seconds, into a Time.
 */
#include "policy/engine/clock.h"

namespace engine {

Time BuildTime() { return Time(std::chrono::seconds(VORLAN_BUILD_TIME)); }

}  // namespace engine
