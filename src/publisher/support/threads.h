/*
** The writers' threads: a parallel-for over the sources, and how many
** threads it uses. What is built never depends on the number.
*/
#ifndef QV_PUBLISHER_THREADS_H
#define QV_PUBLISHER_THREADS_H

#include <stddef.h>

#include <functional>

namespace pub {

/* Sets how many threads load and convert sources: 0 (the default) means
   one per processor, at most 8. */
void SetWriterThreads(int threads);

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
