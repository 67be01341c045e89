/*
** The parallel-for calls every index exactly once, whatever the number of
** threads, and returns only when all calls have returned.
*/
#include "publisher/support/threads.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
