/*
** The one-time set-up of the library's thread-local slots, raced by many
** threads in a fresh process: its own test program, so nothing ran it before.
*/
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "autocall/autocall.h"

namespace {

const OLECHAR kName[] = OLESTR("CallMethod");

TEST(SlotSetupThreadTest, FirstCallsRaceThroughTheSetUp) {
  enum { kThreads = 16 };
  std::atomic<int> arrived{0};
  std::atomic<bool> go{false};
  std::atomic<int> recorded{0};
  std::vector<ErrorRecord*> records(kThreads, nullptr);
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      arrived++;
      while (!go.load()) std::this_thread::yield();
      HRESULT hr = (HRESULT)(0x80040200u + (unsigned)t);
      dhBeginCall(); /* the first library call of this thread, and of the process */
      dhEndCall(hr, FALSE, nullptr, OLESTR("first"), nullptr, 0, kName);
      ErrorRecord* record = nullptr;
      dhGetErrorRecord(&record);
      /* completed at once: this thread's depth was 1 */
      if (record == nullptr || record->hresult != hr || !record->completed) faults[t]++;
      records[t] = record;
      recorded++;
      while (recorded.load() < kThreads) std::this_thread::yield();
      dhClearErrorRecord();
    });
  }
  while (arrived.load() < kThreads) std::this_thread::yield();
  go = true;
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; t++) {
    EXPECT_EQ(0, faults[t]) << "thread " << t;
    for (int u = 0; u < t; u++) EXPECT_NE(records[u], records[t]) << "threads share a record";
  }
  /* slots are handed out lowest first: the library took exactly 0 and 1 */
  EXPECT_EQ(2u, TlsAlloc());
}

}  // namespace
