// The engine's metrics: named histograms, process-wide like the engine's own,
// recorded from any thread and read back as per-bucket counts.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace engine {

struct HistogramSnapshot {
  // Lower bound of each bucket -> number of samples in it.
  std::map<int, int> buckets;
  int total = 0;

  int CountAt(int bucket_min) const {
    auto it = buckets.find(bucket_min);
    return it == buckets.end() ? 0 : it->second;
  }
};

// Times between `min` and `max` in `bucket_count` exponentially growing buckets;
// bucket 0 takes what is below `min`, the last what is at or above `max`.
void RecordTimeHistogram(std::string_view name, std::chrono::milliseconds sample,
                         std::chrono::milliseconds min, std::chrono::milliseconds max, int bucket_count);
// One bucket per value in [0, boundary); larger and negative values go to the
// overflow bucket at `boundary`.
void RecordEnumerationHistogram(std::string_view name, int sample, int boundary);
void RecordBooleanHistogram(std::string_view name, bool sample);

HistogramSnapshot GetHistogramSnapshot(std::string_view name);

}  // namespace engine
