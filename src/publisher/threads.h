/*
** The writers' threads: a parallel-for over the sources, and how many
** threads it uses. What is built never depends on the number.
*/
#ifndef QV_PUBLISHER_THREADS_H
#define QV_PUBLISHER_THREADS_H

#include <functional>

namespace pub {

/* Sets how many threads load and convert sources: 0 (the default) means
   one per processor, at most 8. */
void SetWriterThreads(int threads);

/* Calls fn(0) ... fn(count - 1), each once, spread over the writer threads;
   the calling thread works too, so a thread that cannot be started only
   costs speed. Returns when every call has returned. */
void ParallelFor(int count, const std::function<void(int)>& fn);

}  // namespace pub

#endif /* QV_PUBLISHER_THREADS_H */
