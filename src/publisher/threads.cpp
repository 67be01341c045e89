/*
** The writers' threads (threads.h): POSIX threads taking indexes from one
** shared counter.
*/
#include "publisher/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace pub {
namespace {

std::atomic<int> g_threads{0};

/* Work shared by the threads of one ParallelFor. */
struct Work {
  const std::function<void(int)>* fn;
  int count;
  std::atomic<int> next{0}; /* the next index to hand out */
};

void* Worker(void* arg) {
  Work* w = static_cast<Work*>(arg);
  for (int i; (i = w->next.fetch_add(1)) < w->count;) (*w->fn)(i);
  return nullptr;
}

}  // namespace

void SetWriterThreads(int threads) { g_threads.store(threads); }

void ParallelFor(int count, const std::function<void(int)>& fn) {
  int threads = g_threads.load();
  if (threads <= 0) {
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    threads = cpus < 1 ? 1 : cpus > 8 ? 8 : int(cpus);
  }
  threads = std::min(threads, count);
  Work w{&fn, count};
  std::vector<pthread_t> started;
  for (int t = 1; t < threads; t++) {
    pthread_t id;
    if (pthread_create(&id, nullptr, Worker, &w) == 0) started.push_back(id);
  }
  Worker(&w);
  for (pthread_t id : started) pthread_join(id, nullptr);
}

}  // namespace pub
