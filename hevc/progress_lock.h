// A counter that only grows and that threads can wait on: the per-CTB progress
// of a picture (0 nothing, 1 decoded, 2 and 3 deblocked, 4 SAO applied).
#ifndef VORLAN_HEVC_PROGRESS_LOCK_H
#define VORLAN_HEVC_PROGRESS_LOCK_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "hevc/cpu_pause.h"

namespace vorlan::hevc {

class progress_lock {
 public:
  // Raises the value and wakes the sleepers once it reaches the lowest value
  // one of them sleeps for; a value not above the current one changes
  // nothing. A sleeper for a later value is not woken by the steps before it
  // (a row's progress climbs through decoding, deblocking and SAO), as each
  // such wake-up costs both threads a system call for nothing. The release
  // store pairs with the acquire loads below, so a thread that sees the value
  // also sees the samples written before it was set. The mutex is taken only
  // when a thread sleeps on the value: the raise and the awaited value are
  // sequentially consistent, so either the raise sees the awaited value or the
  // sleeper sees the raised value before it sleeps.
  void set_progress(int value) {
    int current = progress_.load(std::memory_order_relaxed);
    do {
      if (current >= value) return;
    } while (!progress_.compare_exchange_weak(current, value, std::memory_order_seq_cst,
                                              std::memory_order_relaxed));
    if (sleepers_.load(std::memory_order_seq_cst) > 0 && value >= lowest_awaited_.load(std::memory_order_seq_cst)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The woken sleepers that still wait publish their values again.
        lowest_awaited_.store(kNothingAwaited, std::memory_order_relaxed);
      }
      // Woken once the mutex is free: a sleeper woken while this thread
      // still held it would at once sleep again on the mutex, a second
      // pair of system calls and context switches. A sleeper that arrives
      // in between finds the raised value or is woken once too often.
      changed_.notify_all();
    }
  }

  // Returns true once the value is reached within a short spin: a wavefront
  // row mostly trails the row above by a CTB or two, so the value it waits for
  // often comes within microseconds, and a spin then saves a sleep and a
  // wake-up on the rows' critical path. Longer waits sleep: a spin of
  // hundreds of microseconds per wait costs more processor time than the
  // wake-up it saves. The spin is bounded in time, not in pause instructions,
  // whose length differs several times between processors.
  bool spin_for_progress(int value) const {
    if (reached(value)) return true;
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    do {
      for (int i = 0; i < kPausesPerClockRead; i++) {
        if (reached(value)) return true;
        cpu_pause();
      }
    } while (std::chrono::steady_clock::now() < deadline);
    return reached(value);
  }

  void wait_for_progress(int value) {
    if (!spin_for_progress(value)) sleep_for_progress(value);
  }

  // Sleeps on the value without spinning first: for a caller that has spun.
  void sleep_for_progress(int value) {
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
      lowest_awaited_.store(std::min(lowest_awaited_.load(std::memory_order_relaxed), value),
                            std::memory_order_seq_cst);
      if (progress_.load(std::memory_order_seq_cst) >= value) break;
      changed_.wait(lock);
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

  int get_progress() const { return progress_.load(std::memory_order_acquire); }
  // In the single total order of the raises, for a reader that has just
  // published something the raising thread reads after its raise.
  int get_progress_seq_cst() const { return progress_.load(std::memory_order_seq_cst); }

  // Only while no thread can wait on this lock (a picture being set up).
  void reset() {
    progress_.store(0, std::memory_order_relaxed);
    lowest_awaited_.store(kNothingAwaited, std::memory_order_relaxed);
  }

 private:
  static constexpr std::chrono::microseconds kSpinTime{4};
  static constexpr int kPausesPerClockRead = 8;
  static constexpr int kNothingAwaited = std::numeric_limits<int>::max();

  bool reached(int value) const { return progress_.load(std::memory_order_acquire) >= value; }

  std::atomic<int> progress_{0};
  std::atomic<int> sleepers_{0};
  // The lowest value a sleeper waits for; written under the mutex.
  std::atomic<int> lowest_awaited_{kNothingAwaited};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace vorlan::hevc

#endif
