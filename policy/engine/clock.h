// Wall-clock time as the engine sees it; tests substitute their own clock.
#pragma once

#include <chrono>

namespace engine {

using Time = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Time Now() const override { return std::chrono::system_clock::now(); }
};

// When this program was built; the preloaded transport-security table is only
// trusted for a while after it.
Time BuildTime();

}  // namespace engine
