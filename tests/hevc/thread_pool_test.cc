#include "hevc/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hevc/hevc.h"
#include "hevc/progress_lock.h"

using namespace vorlan::hevc;

namespace {

// Runs a body; counts how many tasks were inside work() at the same time.
class probe_task : public thread_task {
 public:
  probe_task(std::atomic<int>* inside, std::atomic<int>* most_inside, progress_lock* done)
      : inside_(inside), most_inside_(most_inside), done_(done) {}
  void work() override {
    const int now = ++*inside_;
    int most = most_inside_->load();
    while (now > most && !most_inside_->compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --*inside_;
    done_->set_progress(1);
  }

 private:
  std::atomic<int>* inside_;
  std::atomic<int>* most_inside_;
  progress_lock* done_;
};

// Waits for `before` to reach 1, then raises `after`: a chain of these,
// queued in order, is the shape of wavefront rows.
class chained_task : public thread_task {
 public:
  chained_task(progress_lock* before, progress_lock* after) : before_(before), after_(after) {}
  void work() override {
    if (before_) before_->wait_for_progress(1);
    after_->set_progress(1);
  }

 private:
  progress_lock* before_;
  progress_lock* after_;
};

class flag_task : public thread_task {
 public:
  void work() override { ran.store(true); }
  std::atomic<bool> ran{false};
};

TEST(ThreadPool, StartCountsAndStatus) {
  struct {
    int count, threads, status;
  } cases[] = {
      {-3, 0, HEVC_OK},
      {0, 0, HEVC_OK},
      {1, 1, HEVC_OK},
      {32, 32, HEVC_OK},
      {33, 32, HEVC_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM},
  };
  for (const auto& c : cases) {
    thread_pool pool;
    EXPECT_EQ(pool.start(c.count), c.status) << c.count;
    EXPECT_EQ(pool.thread_count(), c.threads) << c.count;
    pool.stop();
    EXPECT_EQ(pool.thread_count(), 0);
  }
}

// A worker may still be inside set_progress when a waiter sees the new value,
// so every lock a task raises outlives the pool (declared before it, or the
// pool stopped first).
TEST(ThreadPool, RestartReplacesTheWorkers) {
  progress_lock done;
  chained_task task(nullptr, &done);
  thread_pool pool;
  ASSERT_EQ(pool.start(4), HEVC_OK);
  ASSERT_EQ(pool.start(2), HEVC_OK);
  EXPECT_EQ(pool.thread_count(), 2);
  pool.add_task(&task);
  done.wait_for_progress(1);
}

TEST(ThreadPool, FourTasksOnTwoWorkersAllRunAtMostTwoAtOnce) {
  thread_pool pool;
  ASSERT_EQ(pool.start(2), HEVC_OK);
  std::atomic<int> inside{0}, most_inside{0};
  progress_lock done[4];
  std::vector<std::unique_ptr<probe_task>> tasks;
  for (progress_lock& d : done) tasks.push_back(std::make_unique<probe_task>(&inside, &most_inside, &d));
  for (auto& t : tasks) pool.add_task(t.get());
  for (progress_lock& d : done) d.wait_for_progress(1);
  EXPECT_LE(most_inside.load(), 2);
  EXPECT_GE(most_inside.load(), 1);
  pool.stop();
  EXPECT_EQ(pool.working(), 0);
}

// Every task waits only for one queued before it, so any number of workers,
// one included, gets through; repeated many times, a lost wake-up shows as a
// hang (the test's time limit).
// Queued one by one or as one batch, which wakes a single worker that wakes
// the next.
TEST(ThreadPool, ChainsOfWaitingTasksFinishOnAnyWorkerCount) {
  constexpr int kRounds = 50, kLength = 40;
  for (const bool batch : {false, true}) {
    for (int workers : {1, 2, 3, 8, 32}) {
      std::vector<std::unique_ptr<progress_lock[]>> rounds;
      std::vector<std::unique_ptr<chained_task>> tasks;
      thread_pool pool;
      ASSERT_EQ(pool.start(workers), HEVC_OK);
      for (int round = 0; round < kRounds; round++) {
        rounds.push_back(std::make_unique<progress_lock[]>(kLength));
        progress_lock* steps = rounds.back().get();
        std::vector<thread_task*> chain;
        for (int i = 0; i < kLength; i++) {
          tasks.push_back(std::make_unique<chained_task>(i ? &steps[i - 1] : nullptr, &steps[i]));
          chain.push_back(tasks.back().get());
          if (!batch) pool.add_task(chain.back());
        }
        if (batch) pool.add_tasks(chain.data(), kLength);
        steps[kLength - 1].wait_for_progress(1);
        for (int i = 0; i < kLength; i++) ASSERT_EQ(steps[i].get_progress(), 1) << workers << " " << batch;
        // Let the workers fall asleep now and then, so that the next round
        // needs the wake-up.
        if (round % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      pool.stop();
    }
  }
}

// Records the order in which tasks run; the first run of a `parks` task
// returns at once, as a task that gave its worker up to wait.
class ordered_task : public thread_task {
 public:
  ordered_task(std::vector<int>* order, std::mutex* mutex, int id, bool parks)
      : order_(order), mutex_(mutex), id_(id), parks_(parks) {}
  void work() override {
    {
      std::lock_guard<std::mutex> lock(*mutex_);
      order_->push_back(id_);
    }
    if (parks_ && state == queued) {
      state = blocked;
      parked.set_progress(1);
      return;
    }
    state = finished;
    done.set_progress(1);
  }
  progress_lock parked, done;

 private:
  std::vector<int>* order_;
  std::mutex* mutex_;
  int id_;
  bool parks_;
};

// Holds its worker until release reaches 1, after raising started when given.
class holding_task : public thread_task {
 public:
  explicit holding_task(progress_lock* release, progress_lock* started = nullptr)
      : release_(release), started_(started) {}
  void work() override {
    if (started_) started_->set_progress(1);
    release_->wait_for_progress(1);
  }

 private:
  progress_lock* release_;
  progress_lock* started_;
};

// A task queued again goes before the tasks first queued after it, so that
// the oldest work (what later tasks wait for) runs first.
TEST(ThreadPool, RequeuedTaskRunsBeforeTasksQueuedAfterIt) {
  std::vector<int> order;
  std::mutex mutex;
  progress_lock release;
  ordered_task first(&order, &mutex, 0, true), second(&order, &mutex, 2, false), third(&order, &mutex, 3, false);
  holding_task holder(&release);
  thread_pool pool;
  ASSERT_EQ(pool.start(1), HEVC_OK);
  thread_task* tasks[] = {&first, &holder, &second, &third};
  pool.add_tasks(tasks, 4);
  first.parked.wait_for_progress(1);
  pool.requeue_task(&first);
  release.set_progress(1);
  third.done.wait_for_progress(1);
  first.done.wait_for_progress(1);
  pool.stop();
  EXPECT_EQ(order, (std::vector<int>{0, 0, 2, 3}));
}

// Tasks added but not queued take their places in the order all the same:
// queued later, one runs after the older tasks and before those added after
// it, and one never queued never runs.
TEST(ThreadPool, TaskAddedUnqueuedRunsAtItsPlaceOnceQueued) {
  std::vector<int> order;
  std::mutex mutex;
  progress_lock release;
  holding_task holder(&release);
  ordered_task older(&order, &mutex, 0, false), first(&order, &mutex, 1, false), taken(&order, &mutex, 2, false),
      untaken(&order, &mutex, 9, false), later(&order, &mutex, 3, false);
  thread_pool pool;
  ASSERT_EQ(pool.start(1), HEVC_OK);
  thread_task* held[] = {&holder, &older};
  pool.add_tasks(held, 2);
  thread_task* batch[] = {&first, &taken, &untaken};
  pool.add_tasks(batch, 3, 1);
  pool.add_task(&later);
  pool.requeue_task(&taken);
  release.set_progress(1);
  later.done.wait_for_progress(1);
  pool.stop();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// A task that a waiting task runs on its worker is told so, and the waiting
// task itself is not: a wavefront row finished there must not go on with a
// younger row, which may wait for the task beneath it.
TEST(ThreadPool, TaskRunInsideAWaitingTaskKnowsIt) {
  class parking_probe : public thread_task {
   public:
    void work() override {
      if (state == queued) {
        state = blocked;
        parked.set_progress(1);
        return;
      }
      inside = thread_pool::runs_inside_waiting_task();
    }
    progress_lock parked;
    bool inside = false;
  } older;
  progress_lock requeued;
  class waiting_task : public thread_task {
   public:
    explicit waiting_task(progress_lock* requeued) : requeued_(requeued) {}
    void work() override {
      inside = thread_pool::runs_inside_waiting_task();
      started.set_progress(1);
      requeued_->wait_for_progress(1);
      ran_older = thread_pool::run_older_task_on_this_worker();
      done.set_progress(1);
    }
    progress_lock started, done;
    bool inside = true, ran_older = false;

   private:
    progress_lock* requeued_;
  } outer(&requeued);
  thread_pool pool;
  ASSERT_EQ(pool.start(1), HEVC_OK);
  thread_task* tasks[] = {&older, &outer};
  pool.add_tasks(tasks, 2);
  older.parked.wait_for_progress(1);
  // Queued again only once the one worker is inside the younger task.
  outer.started.wait_for_progress(1);
  pool.requeue_task(&older);
  requeued.set_progress(1);
  outer.done.wait_for_progress(1);
  pool.stop();
  EXPECT_FALSE(outer.inside);
  EXPECT_TRUE(outer.ran_older);
  EXPECT_TRUE(older.inside);
}

TEST(ThreadPool, StopLeavesQueuedTasksUnrun) {
  thread_pool pool;
  ASSERT_EQ(pool.start(1), HEVC_OK);
  progress_lock started, release;
  // Holds the only worker until the pool is stopped.
  holding_task holder(&release, &started);
  flag_task queued;
  pool.add_task(&holder);
  pool.add_task(&queued);
  started.wait_for_progress(1);

  std::thread releaser([&] {
    while (!pool.stopped()) std::this_thread::yield();
    release.set_progress(1);
  });
  pool.stop();
  releaser.join();
  EXPECT_FALSE(queued.ran.load());
  EXPECT_EQ(pool.thread_count(), 0);

  flag_task late;
  pool.add_task(&late);  // dropped: nobody would run it
  EXPECT_FALSE(late.ran.load());
}

TEST(ProgressLock, OnlyRises) {
  progress_lock p;
  p.set_progress(3);
  p.set_progress(2);
  EXPECT_EQ(p.get_progress(), 3);
  p.wait_for_progress(1);  // already there: returns at once
  p.wait_for_progress(3);
  EXPECT_EQ(p.get_progress(), 3);
}

// One raise wakes every waiter at once, whatever value each waits for.
TEST(ProgressLock, OneRaiseWakesEveryWaiter) {
  progress_lock p;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int v = 1; v <= 4; v++)
    for (int i = 0; i < 4; i++)
      waiters.emplace_back([&, v] {
        p.wait_for_progress(v);
        woken++;
      });
  p.set_progress(4);
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 16);
}

// A waiter for 4 must sleep through raises to 2 and 3 and wake at 4.
TEST(ProgressLock, WaiterSleepsThroughLowerRaises) {
  progress_lock p, seen;
  std::thread waiter([&] {
    p.wait_for_progress(4);
    seen.set_progress(p.get_progress());
  });
  p.set_progress(2);
  p.set_progress(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seen.get_progress(), 0);
  p.set_progress(4);
  waiter.join();
  EXPECT_EQ(seen.get_progress(), 4);
}

}  // namespace
