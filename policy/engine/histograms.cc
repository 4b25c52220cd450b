/*
 * Keeps named histograms in one registry under one mutex. Recording bounds the sample, then Add
 * creates the histogram on first use and counts the sample under the lower bound of its bucket.
 * The first recording of a name fixes its bucket layout; later arguments do not change it.
 */
#include "policy/engine/histograms.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace engine {
namespace {

struct Histogram {
  std::vector<int> bucket_mins;  // ascending
  std::map<int, int> counts;
  int total = 0;
};

std::mutex g_mutex;

std::map<std::string, Histogram, std::less<>>& Registry() {
  static std::map<std::string, Histogram, std::less<>> registry;
  return registry;
}

// Spaces the lower bounds evenly on a log scale, working out the ratio afresh from each bound: min
// 1, max 1000 and 5 buckets give 0, 1, 10, 100, 1000. `min` must be above 0 for the logarithm.
std::vector<int> ExponentialBuckets(int min, int max, int bucket_count) {
  std::vector<int> mins = {0, min};
  for (int i = 2; i < bucket_count - 1; ++i) {
    double log_current = std::log(static_cast<double>(mins.back()));
    double log_ratio = (std::log(static_cast<double>(max)) - log_current) / (bucket_count - i);
    int next = static_cast<int>(std::lround(std::exp(log_current + log_ratio)));
    // Rounding can repeat a small bound; a step of at least 1 keeps the list ascending, as the
    // binary search in Add needs.
    mins.push_back(std::max(next, mins.back() + 1));
  }
  mins.push_back(max);
  return mins;
}

void Add(std::string_view name, std::vector<int> (*make_buckets)(int, int, int), int a, int b, int n,
         int sample) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Registry().find(name);
  if (it == Registry().end()) {
    it = Registry().emplace(std::string(name), Histogram{}).first;
    it->second.bucket_mins = make_buckets(a, b, n);
  }
  Histogram& h = it->second;
  // The first bound above the sample ends its bucket: with bounds 0, 1, 10, 100 a sample of 57
  // counts under 10.
  auto bucket = std::upper_bound(h.bucket_mins.begin(), h.bucket_mins.end(), sample);
  int bucket_min = bucket == h.bucket_mins.begin() ? h.bucket_mins.front() : *(bucket - 1);
  ++h.counts[bucket_min];
  ++h.total;
}

std::vector<int> LinearBuckets(int, int boundary, int) {
  std::vector<int> mins;
  for (int i = 0; i <= boundary; ++i) mins.push_back(i);
  return mins;
}

}  // namespace

void RecordTimeHistogram(std::string_view name, std::chrono::milliseconds sample,
                         std::chrono::milliseconds min, std::chrono::milliseconds max, int bucket_count) {
  long long ms = std::clamp<long long>(sample.count(), 0, max.count());
  Add(name, ExponentialBuckets, static_cast<int>(min.count()), static_cast<int>(max.count()), bucket_count,
      static_cast<int>(ms));
}

void RecordEnumerationHistogram(std::string_view name, int sample, int boundary) {
  Add(name, LinearBuckets, 0, boundary, 0, sample < 0 || sample > boundary ? boundary : sample);
}

// With boundary 2, false counts in bucket 0 and true in bucket 1.
void RecordBooleanHistogram(std::string_view name, bool sample) { RecordEnumerationHistogram(name, sample, 2); }

HistogramSnapshot GetHistogramSnapshot(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Registry().find(name);
  if (it == Registry().end()) return {};
  return {it->second.counts, it->second.total};
}

}  // namespace engine
