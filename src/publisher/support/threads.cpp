/*
** The writers' threads (threads.h): POSIX threads taking indexes from one
** shared counter.
*/
#include "publisher/support/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace pub {
namespace {

std::atomic<int> g_threads{0};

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

void ParallelFor(int count, const std::function<void(int)>& fn) {
  ParallelFor(count, fn, nullptr, 0);
}

void ParallelFor(int count, const std::function<void(int)>& fn,
                 const std::function<size_t(int)>& cost, size_t budget) {
  int threads = g_threads.load();
  if (threads <= 0) {
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    threads = cpus < 1 ? 1 : cpus > 8 ? 8 : int(cpus);
  }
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
