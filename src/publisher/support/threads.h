/*
** The writers' threads: a parallel-for over the sources, and how many
** threads it uses. What is built never depends on the number.
*/
#ifndef QV_PUBLISHER_THREADS_H
#define QV_PUBLISHER_THREADS_H

#include <stddef.h>

#include <functional>
#include <string>

namespace pub {

/* The most threads a ParallelFor starts when SetWriterThreads has not
   fixed the number. */
constexpr int kMaxWriterThreads = 8;

/* Sets how many threads load and convert sources: 0 (the default) means
   one per processor the process may really use (AvailableCpus), at most
   kMaxWriterThreads. */
void SetWriterThreads(int threads);

/* The processors the calling thread may run on: those of its CPU affinity,
   fewer when its cgroup (or one above it) has a CPU quota, rounded up;
   at least 1. Read each time it is called. */
int AvailableCpus();

/* The processors a cgroup v2 cpu.max text ("<quota> <period>", quota
   "max" for none) allows, rounded up; 0 when it sets no limit or does not
   read as one. */
int CpusOfCpuMax(const std::string& text);

/* The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a
   quota of -1 sets none). */
int CpusOfQuota(long long quota, long long period);

/* Reads the file at a path: its text, "" when it cannot be read. */
using FileReader = std::function<std::string(const std::string& path)>;

/* The processors the CPU quotas of a process's cgroups allow, 0 for no
   limit: cgroup and mountinfo are its /proc/self/cgroup and
   /proc/self/mountinfo, read reads the hierarchies' files. The process's
   own cgroup is taken below the mount point of each hierarchy (v2, and v1's
   holding the cpu controller), and the least quota of it and the cgroups
   above it counts. */
int QuotaCpusOf(const std::string& cgroup, const std::string& mountinfo, const FileReader& read);

/* Calls fn(0) ... fn(count - 1), each once, spread over the writer threads;
   the calling thread works too, so a thread that cannot be started only
   costs speed. Returns when every call has returned. */
void ParallelFor(int count, const std::function<void(int)>& fn);

/* The same, with the calls that run at one time together costing at most
   budget (cost(i) is call i's cost): parsing memory grows with the text
   parsed, so the budget bounds it across threads, not only per thread. A
   call that costs more than the whole budget runs alone. */
void ParallelFor(int count, const std::function<void(int)>& fn,
                 const std::function<size_t(int)>& cost, size_t budget);

}  // namespace pub

#endif /* QV_PUBLISHER_THREADS_H */
