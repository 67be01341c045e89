/*
** The parallel-for calls every index exactly once, whatever the number of
** threads, and returns only when all calls have returned; a budgeted one
** never has more cost in flight than its budget; the thread count follows
** the processors the process may really use.
*/
#include "publisher/support/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ThreadsTest, EveryIndexExactlyOnce) {
  for (int threads : {0, 1, 3, 8, 64}) {
    pub::SetWriterThreads(threads);
    for (int count : {0, 1, 2, 7, 200}) {
      std::vector<std::atomic<int>> calls(static_cast<size_t>(count));
      pub::ParallelFor(count, [&calls](int i) { calls[size_t(i)]++; });
      for (int i = 0; i < count; i++)
        EXPECT_EQ(calls[size_t(i)].load(), 1) << threads << " threads, " << count << ": " << i;
    }
  }
  pub::SetWriterThreads(0);
}

/* Raises max to at least value. */
void RaiseTo(std::atomic<size_t>* max, size_t value) {
  for (size_t m = max->load(); m < value && !max->compare_exchange_weak(m, value);) {
  }
}

/* Many calls of random cost (a fixed seed), some above the whole budget,
   each holding its cost for a moment: the cost in flight, as the calls
   themselves count it, never passes the budget, and a call above the
   budget has nothing beside it from its start to its end. Every index
   still runs once. */
TEST(ThreadsTest, BudgetBoundsTheCostInFlight) {
  const size_t kBudget = 100;
  const int kCount = 600;
  std::mt19937 random(20261226);
  std::vector<size_t> cost(kCount);
  for (size_t& c : cost) c = 1 + random() % 60 + (random() % 20 == 0 ? kBudget : 0);
  pub::SetWriterThreads(8);
  std::atomic<size_t> in_flight{0}, running{0}, most{0}, most_running{0};
  std::atomic<int> alone_broken{0}, calls{0};
  pub::ParallelFor(
      kCount,
      [&](int i) {
        size_t c = std::min(cost[size_t(i)], kBudget);
        size_t now = in_flight.fetch_add(c) + c;
        size_t beside = running.fetch_add(1);
        RaiseTo(&most, now);
        RaiseTo(&most_running, beside + 1);
        bool oversized = cost[size_t(i)] > kBudget;
        if (oversized && beside != 0) alone_broken++;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (oversized && running.load() != 1) alone_broken++;
        running--;
        in_flight -= c;
        calls++;
      },
      [&cost](int i) { return cost[size_t(i)]; }, kBudget);
  pub::SetWriterThreads(0);
  EXPECT_EQ(calls.load(), kCount);
  EXPECT_LE(most.load(), kBudget);
  EXPECT_EQ(alone_broken.load(), 0);
  EXPECT_GT(most_running.load(), 1u) << "calls within the budget run side by side";
}

/* The cgroup v2 cpu.max text: a quota over a period, rounded up. */
TEST(ThreadsTest, CpuMaxText) {
  const struct {
    const char* text;
    int cpus;
  } kCases[] = {
      {"max 100000", 0},
      {"max 100000\n", 0},
      {"50000 100000", 1},
      {"150000 100000\n", 2},
      {"200000 100000", 2},
      {"800000 100000", 8},
      {"1 100000", 1},
      {"0 100000", 0},
      {"-1 100000", 0},
      {"100000 0", 0},
      {"", 0},
      {"max", 0},
      {"garbage", 0},
      {"50000 100000 7", 0},
      {"5e4 100000", 0},
      {"50000x 100000", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::CpusOfCpuMax(c.text), c.cpus) << c.text;
  EXPECT_EQ(pub::CpusOfQuota(-1, 100000), 0) << "v1: no quota";
  EXPECT_EQ(pub::CpusOfQuota(250000, 100000), 3);
}

/* The own cgroup found below each hierarchy's mount point, and the least
   quota of it and the cgroups above it: v2, v1 with cpu beside cpuacct, a
   container that sees its own cgroup as the root of the mount, and none. */
TEST(ThreadsTest, CgroupQuotaFound) {
  const std::string kV2Mount = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
  const std::string kV1Mount =
      "31 1 0:27 / /sys/fs/cgroup/cpu,cpuacct rw shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
      "32 1 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
  const struct {
    const char* name;
    std::string cgroup, mountinfo;
    std::map<std::string, std::string> files;
    int cpus;
  } kCases[] = {
      {"v2, the parent's quota",
       "0::/user.slice/app.scope\n",
       kV2Mount,
       {{"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n"},
        {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}},
       2},
      {"v2, its own quota",
       "0::/a/b\n",
       kV2Mount,
       {{"/sys/fs/cgroup/a/b/cpu.max", "50000 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
       1},
      {"v2, none", "0::/a\n", kV2Mount, {{"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}}, 0},
      {"v1",
       "5:memory:/docker/c1\n4:cpu,cpuacct:/docker/c1\n0::/\n",
       kV1Mount,
       {{"/sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "300000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/memory/docker/c1/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/memory/docker/c1/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1, no quota",
       "4:cpu,cpuacct:/\n",
       kV1Mount,
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1, the container's own cgroup at the mount's root",
       "4:cpu:/docker/c2\n",
       "40 1 0:30 /docker/c2 /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"nothing readable", "", "", {}, 0},
  };
  for (const auto& c : kCases) {
    auto read = [&c](const std::string& path) {
      auto f = c.files.find(path);
      return f == c.files.end() ? std::string() : f->second;
    };
    EXPECT_EQ(pub::QuotaCpusOf(c.cgroup, c.mountinfo, read), c.cpus) << c.name;
  }
}

/* A thread allowed one processor counts one and runs a parallel-for on
   itself alone; other threads keep their own affinity. */
TEST(ThreadsTest, AffinityHonoured) {
  int all = pub::AvailableCpus();
  EXPECT_GE(all, 1);
  std::thread pinned([] {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set)) cpu++;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(pub::AvailableCpus(), 1);
    std::mutex mutex;
    std::set<pthread_t> threads;
    pub::ParallelFor(64, [&](int) {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(pthread_self());
    });
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(*threads.begin(), pthread_self());
  });
  pinned.join();
  EXPECT_EQ(pub::AvailableCpus(), all);
}

}  // namespace
