/*
** The writers' threads (threads.h): POSIX threads taking indexes from one
** shared counter.
*/
#include "publisher/support/threads.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace pub {
namespace {

std::atomic<int> g_threads{0};

/* A small file's text (/proc and cgroup files have no size to read by);
   "" when it cannot be read. */
std::string ReadSmall(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : "";
}

/* A whole decimal number, or false. */
bool Number(const std::string& word, long long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  *out = strtoll(word.c_str(), &end, 10);
  return *end == 0;
}

/* Whether the comma-separated list holds word. */
bool ListHas(const std::string& list, const char* word) {
  std::istringstream in(list);
  for (std::string w; std::getline(in, w, ',');)
    if (w == word) return true;
  return false;
}

/* The processors of the calling thread's affinity; 0 when unknown. */
int AffinityCpus() {
  for (size_t cpus = 1024; cpus <= 65536; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return 0;
    size_t size = CPU_ALLOC_SIZE(cpus);
    int count = sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : -1;
    CPU_FREE(set);
    if (count >= 0) return count;
    if (errno != EINVAL) return 0; /* EINVAL: the kernel's mask is larger */
  }
  return 0;
}

/* The processors the quota of the cgroup folder dir (v2 when v2, else v1)
   or any folder above it up to the hierarchy's mount point mount allows;
   0 for no limit. */
int FolderCpus(const std::string& mount, std::string dir, bool v2, const FileReader& read) {
  int least = 0;
  while (true) {
    int cpus = 0;
    if (v2) {
      cpus = CpusOfCpuMax(read(dir + "/cpu.max"));
    } else {
      long long quota = 0, period = 0;
      std::string q = read(dir + "/cpu.cfs_quota_us"), p = read(dir + "/cpu.cfs_period_us");
      while (!q.empty() && q.back() == '\n') q.pop_back();
      while (!p.empty() && p.back() == '\n') p.pop_back();
      if (Number(q, &quota) && Number(p, &period)) cpus = CpusOfQuota(quota, period);
    }
    if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
    size_t up = dir.rfind('/');
    if (dir.size() <= mount.size() || up == std::string::npos || up == 0) return least;
    dir.resize(up);
  }
}

}  // namespace

int QuotaCpusOf(const std::string& cgroup, const std::string& mountinfo, const FileReader& read) {
  std::string own_v2;
  bool has_v2 = false;
  std::vector<std::string> own_v1; /* the paths of the hierarchies holding cpu */
  std::istringstream groups(cgroup);
  for (std::string line; std::getline(groups, line);) {
    size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::string controllers = line.substr(a + 1, b - a - 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) {
      own_v2 = line.substr(b + 1);
      has_v2 = true;
    } else if (ListHas(controllers, "cpu")) {
      own_v1.push_back(line.substr(b + 1));
    }
  }
  int least = 0;
  std::istringstream mounts(mountinfo);
  for (std::string line; std::getline(mounts, line);) {
    /* id parent dev root mount options ... - type source super-options */
    std::istringstream f(line);
    std::string id, parent, dev, root, mount, word, type, source, super;
    f >> id >> parent >> dev >> root >> mount;
    while (f >> word && word != "-") {
    }
    f >> type >> source >> super;
    std::vector<std::string> paths;
    bool v2 = type == "cgroup2";
    if (v2 && has_v2) paths.push_back(own_v2);
    if (type == "cgroup" && ListHas(super, "cpu")) paths = own_v1;
    for (std::string path : paths) {
      /* the mount shows the hierarchy from root down */
      if (root != "/") {
        if (path.compare(0, root.size(), root) != 0) continue;
        path = path.substr(root.size());
      }
      if (path.find("/..") != std::string::npos) continue;
      while (!path.empty() && path.back() == '/') path.pop_back();
      int cpus = FolderCpus(mount, mount + path, v2, read);
      if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
    }
  }
  return least;
}

namespace {

/* Work shared by the threads of one ParallelFor. */
struct Work {
  const std::function<void(int)>* fn;
  const std::function<size_t(int)>* cost; /* null: no budget */
  int count;
  size_t budget;
  std::atomic<int> next{0}; /* the next index to hand out */
  std::mutex mutex;
  std::condition_variable freed;
  size_t in_flight = 0;     /* cost of the calls running now */
  std::exception_ptr error; /* the first exception of a call, under mutex */
};

/* Waits until call i fits in the budget beside the calls running now (a
   call larger than the whole budget runs alone); returns its cost. */
size_t Admit(Work* w, int i) {
  if (!w->cost) return 0;
  size_t cost = std::min((*w->cost)(i), w->budget);
  std::unique_lock<std::mutex> lock(w->mutex);
  w->freed.wait(lock, [w, cost] { return w->in_flight + cost <= w->budget; });
  w->in_flight += cost;
  return cost;
}

void Release(Work* w, size_t cost) {
  if (!w->cost) return;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->in_flight -= cost;
  }
  w->freed.notify_all();
}

void* Worker(void* arg) {
  Work* w = static_cast<Work*>(arg);
  /* an exception (std::bad_alloc) must not leave a thread: the first is
     kept for ParallelFor to throw again on the calling thread, and no
     further calls are handed out */
  try {
    for (int i; (i = w->next.fetch_add(1)) < w->count;) {
      size_t cost = Admit(w, i);
      try {
        (*w->fn)(i);
      } catch (...) {
        Release(w, cost);
        throw;
      }
      Release(w, cost);
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(w->mutex);
    if (!w->error) w->error = std::current_exception();
    w->next.store(w->count);
  }
  return nullptr;
}

}  // namespace

void SetWriterThreads(int threads) { g_threads.store(threads); }

int CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  long long cpus = quota / period + (quota % period != 0);
  return cpus > 1 << 20 ? 1 << 20 : int(cpus);
}

int CpusOfCpuMax(const std::string& text) {
  std::istringstream in(text);
  std::string quota, period, rest;
  long long q = 0, p = 0;
  if (!(in >> quota >> period) || in >> rest) return 0;
  if (quota == "max" || !Number(quota, &q) || !Number(period, &p)) return 0;
  return CpusOfQuota(q, p);
}

int AvailableCpus() {
  int cpus = AffinityCpus();
  int quota =
      QuotaCpusOf(ReadSmall("/proc/self/cgroup"), ReadSmall("/proc/self/mountinfo"), ReadSmall);
  if (cpus <= 0) cpus = 1;
  if (quota > 0 && quota < cpus) cpus = quota;
  return cpus;
}

void ParallelFor(int count, const std::function<void(int)>& fn) {
  ParallelFor(count, fn, nullptr, 0);
}

void ParallelFor(int count, const std::function<void(int)>& fn,
                 const std::function<size_t(int)>& cost, size_t budget) {
  int threads = g_threads.load();
  if (threads <= 0 && count > 1) threads = std::min(AvailableCpus(), kMaxWriterThreads);
  threads = std::min(threads, count);
  Work w{&fn, cost ? &cost : nullptr, count, budget};
  std::vector<pthread_t> started;
  started.reserve(size_t(threads)); /* nothing throws once a thread runs */
  for (int t = 1; t < threads; t++) {
    pthread_t id;
    if (pthread_create(&id, nullptr, Worker, &w) == 0) started.push_back(id);
  }
  Worker(&w);
  for (pthread_t id : started) pthread_join(id, nullptr);
  if (w.error) std::rethrow_exception(w.error);
}

}  // namespace pub
