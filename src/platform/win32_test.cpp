/*
** Tests of the layer's Win32 services: thread-local slots, interlocked
** counters, the process heap and allocation hooks, IsBadCodePtr, MessageBoxW.
*/
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/alloc.h"
#include "platform/ole.h"
#include "platform/testhooks.h"

namespace {

/* ---- thread-local slots ---------------------------------------------- */

TEST(TlsTest, AllocatedSlotReadsZeroAndKeepsValue) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  // The error is set to a nonzero code first because an empty slot reads null just as a failed
  // call does; only the cleared error tells the two apart.
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "success clears the last error";
  int value = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_TRUE(TlsSetValue(slot, &value));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE) << "a store leaves the last error alone";
  EXPECT_EQ(TlsGetValue(slot), &value);
  EXPECT_TRUE(TlsFree(slot));
}

TEST(TlsTest, InvalidIndexFailsWithInvalidParameter) {
  DWORD freed = TlsAlloc();
  ASSERT_NE(freed, TLS_OUT_OF_INDEXES);
  ASSERT_TRUE(TlsFree(freed));
  // The first index was valid a moment ago, and nothing allocates between its TlsFree and this
  // loop, so it stays free. TLS_OUT_OF_INDEXES is included because a caller that never checked
  // TlsAlloc would pass exactly that value on.
  for (DWORD index : {freed, (DWORD)1088, (DWORD)5000, TLS_OUT_OF_INDEXES}) {
    // Reset before each call, or the ERROR_INVALID_PARAMETER left by the previous one would
    // satisfy the next check.
    SetLastError(0);
    EXPECT_EQ(TlsGetValue(index), nullptr) << index;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << index;
    SetLastError(0);
    EXPECT_FALSE(TlsSetValue(index, &freed)) << index;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << index;
    SetLastError(0);
    EXPECT_FALSE(TlsFree(index)) << index;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << index;
  }
}

TEST(TlsTest, ReusedIndexReadsZero) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int value = 0;
  ASSERT_TRUE(TlsSetValue(slot, &value));
  ASSERT_TRUE(TlsFree(slot));
  // The first TlsAlloc returned the lowest free index, so once that index is freed it is the
  // lowest again and must come back.
  DWORD again = TlsAlloc();
  ASSERT_EQ(again, slot) << "the lowest free index is handed out";
  EXPECT_EQ(TlsGetValue(again), nullptr) << "a value of the old owner must not show through";
  TlsFree(again);
}

TEST(TlsTest, ExhaustionGivesOutOfIndexes) {
  std::vector<DWORD> slots;
  // The loop ends when TlsAlloc runs out; the bound of 2000 stops it if the limit is never
  // reported.
  for (;;) {
    DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    slots.push_back(slot);
    ASSERT_LT(slots.size(), 2000u) << "no limit reached";
  }
  // A lower bound instead of an exact count, since slots already taken elsewhere in the process
  // reduce what is left here.
  EXPECT_GE(slots.size(), 1000u);
  // This has to be read before the loops below, because a successful TlsGetValue resets the last
  // error.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
  /* Every slot works independently at the limit. */
  for (DWORD slot : slots) ASSERT_TRUE(TlsSetValue(slot, (void*)(uintptr_t)(slot + 1)));
  // Reading starts only after all the stores, so a store that hit a neighbouring slot would show.
  // Each value is the index plus one: slot 0 holds 1, which cannot be mistaken for an empty slot.
  for (DWORD slot : slots) ASSERT_EQ(TlsGetValue(slot), (void*)(uintptr_t)(slot + 1));
  for (DWORD slot : slots) ASSERT_TRUE(TlsFree(slot));
  DWORD slot = TlsAlloc();
  EXPECT_NE(slot, TLS_OUT_OF_INDEXES) << "freed slots are available again";
  TlsFree(slot);
}

TEST(TlsThreadTest, FreshThreadReadsZeroAndThreadsAreIsolated) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mainValue = 0;
  ASSERT_TRUE(TlsSetValue(slot, &mainValue));
  const int kThreads = 8;
  std::vector<int> values(kThreads);
  // Prefilled with the main thread's value, so a null found later must have been written by the
  // thread itself and shows that the main thread's store did not leak into it.
  std::vector<void*> seenAtStart(kThreads, &mainValue), seenAtEnd(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    // Each thread writes only its own elements, so no lock is needed before the joins.
    threads.emplace_back([&, i] {
      seenAtStart[i] = TlsGetValue(slot);
      TlsSetValue(slot, &values[i]);
      // Gives the other threads a chance to store into the same slot before this one reads its
      // value back.
      std::this_thread::yield();
      seenAtEnd[i] = TlsGetValue(slot);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; i++) {
    EXPECT_EQ(seenAtStart[i], nullptr) << "thread " << i;
    EXPECT_EQ(seenAtEnd[i], &values[i]) << "thread " << i;
  }
  EXPECT_EQ(TlsGetValue(slot), &mainValue);
  TlsFree(slot);
}

/* A slot freed while other threads hold values in it reads zero in each of
   them once it is allocated again; threads that have ended are not visited. */
TEST(TlsThreadTest, FreedSlotReadsZeroInEveryThread) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  // This thread joins the list at its store and leaves it when it ends. Had it stayed listed,
  // TlsFree below would write through a pointer to the storage of a finished thread.
  std::thread ended([slot] { TlsSetValue(slot, (void*)0x1); });
  ended.join();
  const int kThreads = 4;
  std::mutex lock;
  std::condition_variable changed;
  int stored = 0;
  bool reallocated = false;
  // The non-null start value ensures that a null seen at the end was really read from the slot.
  std::vector<void*> seen(kThreads, (void*)0x2);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      // The store comes before the count is raised, because the main thread frees the slot as soon
      // as the count reaches kThreads.
      TlsSetValue(slot, &seen[i]);
      std::unique_lock<std::mutex> guard(lock);
      stored++;
      changed.notify_all();
      // Waiting releases the lock, which lets the other threads count themselves and the main
      // thread go on. The predicate covers spurious wake-ups.
      changed.wait(guard, [&] { return reallocated; });
      seen[i] = TlsGetValue(slot);
    });
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return stored == kThreads; });
    // The freeing thread stores a value too, so that its own slot is also checked for zeroing at
    // the end.
    ASSERT_TRUE(TlsSetValue(slot, &stored));
    ASSERT_TRUE(TlsFree(slot));
    // The index must be live again before the threads read it: TlsGetValue returns null for a free
    // index anyway, which would prove nothing about zeroing.
    ASSERT_EQ(TlsAlloc(), slot);
    reallocated = true;
    changed.notify_all();
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; i++) EXPECT_EQ(seen[i], nullptr) << "thread " << i;
  EXPECT_EQ(TlsGetValue(slot), nullptr) << "the freeing thread too";
  TlsFree(slot);
}

/* The accessors as C compiles them (win32_c_test.c). */
extern "C" {
// No shared header declares these four, and C linkage carries no parameter types, so the linker
// would not notice a mismatch; keep them in step with the definitions in the C file.
void* CTlsGetValue(DWORD index);
BOOL CTlsSetValue(DWORD index, void* value);
DWORD CGetLastError(void);
void CSetLastError(DWORD error);
}

/* C and C++ reach the same slots and last error; a thread whose first store
   comes from C is still zeroed by TlsFree. */
TEST(TlsThreadTest, CAndCppShareSlotsAndLastError) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int value = 0;
  ASSERT_TRUE(CTlsSetValue(slot, &value));
  EXPECT_EQ(TlsGetValue(slot), &value);
  SetLastError(ERROR_INVALID_HANDLE);
  // Checked before the next line, whose successful CTlsGetValue clears the error.
  EXPECT_EQ(CGetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(CTlsGetValue(slot), &value);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "C's TlsGetValue cleared it";
  CSetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(CTlsGetValue(TLS_OUT_OF_INDEXES), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

  std::mutex lock;
  std::condition_variable changed;
  bool stored = false, reallocated = false;
  void* seen = &value;
  std::thread other([&] {
    // The thread's first store goes through the C accessor, which must also put the thread on the
    // list; otherwise TlsFree would miss it and the old pointer would still be read below.
    CTlsSetValue(slot, &seen);
    std::unique_lock<std::mutex> guard(lock);
    stored = true;
    changed.notify_all();
    changed.wait(guard, [&] { return reallocated; });
    seen = CTlsGetValue(slot);
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return stored; });
    ASSERT_TRUE(TlsFree(slot));
    ASSERT_EQ(TlsAlloc(), slot);
    reallocated = true;
    changed.notify_all();
  }
  other.join();
  EXPECT_EQ(seen, nullptr);
  // The main thread's value was stored from C as well, at the top of the test, and must be gone
  // too.
  EXPECT_EQ(CTlsGetValue(slot), nullptr);
  TlsFree(slot);
}

TEST(TlsThreadTest, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1 so that the zero expected below can only come from the new thread's own last
  // error.
  DWORD inThread = 1;
  std::thread t([&] {
    inThread = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  t.join();
  EXPECT_EQ(inThread, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

/* ---- interlocked operations ------------------------------------------ */

TEST(InterlockedTest, ResultsAreNewOrOldValue) {
  LONG volatile value = 5;
  // Increment and decrement return the new value, while the two exchange calls return the old one.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 42), 5);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 41), 42) << "no match: unchanged";
  EXPECT_EQ(value, 42);
  // The result is 42 here and in the failed attempt above; a caller detects success by comparing
  // the result with the comparand it passed (42 matches, 41 did not).
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 42), 42);
  EXPECT_EQ(value, 7);
  value = -1;
  EXPECT_EQ(InterlockedIncrement(&value), 0);
  value = INT32_MAX;
  EXPECT_EQ(InterlockedIncrement(&value), INT32_MIN) << "wraps as on Windows";
}

TEST(InterlockedThreadTest, CountsUnderContention) {
  LONG volatile counter = 0, exchanged = 0, negative = 0;
  const int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&] {
      // Each round adds one on balance: up, down, up. A thread has always made its own increment
      // before it decrements, so the decrement can never yield less than 0. The final count is 8 *
      // 20000 = 160000.
      for (int r = 0; r < kRounds; r++) {
        InterlockedIncrement(&counter);
        if (InterlockedDecrement(&counter) < 0) InterlockedIncrement(&negative);
        InterlockedIncrement(&counter);
        LONG seen;
        // Exchanging 0 for 0 leaves the value unchanged whether it matches or not, so it serves as
        // a read. The second call stores seen + 1 only if no other thread got in between;
        // otherwise the loop reads again.
        do {
          seen = InterlockedCompareExchange(&exchanged, 0, 0); /* an atomic read */
        } while (InterlockedCompareExchange(&exchanged, seen + 1, seen) != seen);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(exchanged, kThreads * kRounds);
  EXPECT_EQ(negative, 0) << "a decrement saw a count no increment had made";
}

TEST(InterlockedThreadTest, ExactlyOneThreadIsElected) {
  /* The set-up election the library relies on: the increment yielding 0 wins. */
  LONG volatile election = -1, winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; i++) {
    threads.emplace_back([&] {
      // Starting from -1, the sixteen increments yield 0 to 15, each value once, so exactly one
      // thread sees 0 whatever the order.
      if (InterlockedIncrement(&election) == 0) InterlockedIncrement(&winners);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(election, 15);
}

TEST(SleepTest, WaitsAtLeastTheTimeAsked) {
  // The steady clock cannot be set back during the wait. Only the lower bound is checked, since a
  // busy machine may wake the thread late.
  auto start = std::chrono::steady_clock::now();
  Sleep(20);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(20));
  Sleep(0); /* yields and returns */
}

/* ---- heap and allocation hooks --------------------------------------- */

class HeapTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so an armed failure point cannot spill into
  // the next test.
  void TearDown() override { PlatFailAllocation(0, FALSE); }
};

TEST_F(HeapTest, ZeroMemoryFlagZeroFills) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  /* Dirty some memory first so that a recycled block would show. */
  for (int round = 0; round < 4; round++) {
    unsigned char* dirty = (unsigned char*)HeapAlloc(heap, 0, 4096);
    ASSERT_NE(dirty, nullptr);
    memset(dirty, 0xA5, 4096);
    ASSERT_TRUE(HeapFree(heap, 0, dirty));
    unsigned char* block = (unsigned char*)HeapAlloc(heap, HEAP_ZERO_MEMORY, 4096);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(block[i], 0) << "byte " << i;
    ASSERT_TRUE(HeapFree(heap, 0, block));
  }
}

TEST_F(HeapTest, NullHeapAndNullBlock) {
  EXPECT_EQ(HeapAlloc(nullptr, 0, 16), nullptr);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
  // Asking for zero bytes must not look like a failed allocation, so the result has to be non-null
  // and freeable.
  void* zero = HeapAlloc(GetProcessHeap(), 0, 0);
  EXPECT_NE(zero, nullptr) << "a zero-byte block is a valid block";
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, zero));
  SetLastError(0);
  // The heap handle is checked before the block, so even a null block, which the process heap
  // accepts, fails here.
  EXPECT_FALSE(HeapFree(nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(HeapTest, FailureHookFailsTheNthAllocation) {
  HANDLE heap = GetProcessHeap();
  // The counter runs on across tests, so the check below uses the difference.
  unsigned long before = PlatAllocationCount();
  // The second allocation from here on fails. HeapAlloc, with or without zero-fill, and
  // plat::Alloc draw on the same count, which is why the three calls are mixed.
  PlatFailAllocation(2, FALSE);
  void* first = HeapAlloc(heap, 0, 8);
  void* second = HeapAlloc(heap, HEAP_ZERO_MEMORY, 8);
  void* third = plat::Alloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr) << "without repeat only the Nth fails";
  EXPECT_EQ(PlatAllocationCount() - before, 3u) << "failed allocations count too";
  HeapFree(heap, 0, first);
  plat::Free(third);
}

TEST_F(HeapTest, FailureHookRepeats) {
  // With repeat set, the first allocation and those after it fail until the hook is switched off.
  PlatFailAllocation(1, TRUE);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
  EXPECT_EQ(plat::AllocZero(8), nullptr);
  EXPECT_EQ(plat::Alloc(8), nullptr);
  PlatFailAllocation(0, FALSE);
  void* block = plat::Alloc(8);
  EXPECT_NE(block, nullptr) << "n = 0 turns failure off";
  plat::Free(block);
}

TEST_F(HeapTest, ResetKeepsAPendingFailurePoint) {
  PlatFailAllocation(2, FALSE);
  void* first = plat::Alloc(8);
  // One of the two allocations has been used up. Resetting clears the visible count but not the
  // distance to the failure point, so the next allocation is the one that fails.
  PlatResetAllocationCount();
  EXPECT_EQ(PlatAllocationCount(), 0u);
  EXPECT_EQ(plat::Alloc(8), nullptr) << "still the second allocation after the call";
  EXPECT_EQ(PlatAllocationCount(), 1u);
  void* after = plat::Alloc(8);
  EXPECT_NE(after, nullptr);
  plat::Free(first);
  plat::Free(after);
}

/* ---- IsBadCodePtr ---------------------------------------------------- */

static INT_PTR SampleFunction(void) { return 42; }
// Writable static data, which lies in a mapping without execute permission.
static int g_dataWord = 7;

TEST(IsBadCodePtrTest, TellsCodeFromEverythingElse) {
  EXPECT_FALSE(IsBadCodePtr(&SampleFunction));
  EXPECT_FALSE(IsBadCodePtr((FARPROC)&abort)) << "a function of a shared library";
  EXPECT_TRUE(IsBadCodePtr(nullptr));
  EXPECT_TRUE(IsBadCodePtr((FARPROC)(void*)&g_dataWord)) << "static data";
  int onStack = 0;
  EXPECT_TRUE(IsBadCodePtr((FARPROC)(void*)&onStack)) << "the stack";
  void* heap = malloc(64);
  EXPECT_TRUE(IsBadCodePtr((FARPROC)heap)) << "the heap";
  free(heap);
  // The address is only looked up in the memory map, never read, so unmapped and out-of-range
  // values can be tried without a crash.
  EXPECT_TRUE(IsBadCodePtr((FARPROC)(uintptr_t)0x10)) << "an unmapped page";
  EXPECT_TRUE(IsBadCodePtr((FARPROC)(uintptr_t)0xFFFFFFFFFFFFF000ull)) << "kernel space";
}

/* ---- MessageBoxW ----------------------------------------------------- */

struct BoxCall {
  // The texts are copied into strings of their own so that they can be compared after MessageBoxW
  // has returned.
  int calls = 0;
  HWND owner = nullptr;
  std::u16string text, caption;
  UINT type = 0;
};
static BoxCall g_box;

// Requires non-null text and caption, because a std::u16string cannot be assigned from a null
// pointer. The result 7 differs from IDOK (1), which shows that the hook's value is passed
// through.
static int RecordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  g_box.calls++;
  g_box.owner = owner;
  g_box.text = text;
  g_box.caption = caption;
  g_box.type = type;
  return 7;
}

TEST(MessageBoxTest, HookReceivesTheCallAndGivesTheResult) {
  g_box = BoxCall();
  PlatSetMessageBoxHook(&RecordBox);
  EXPECT_EQ(PlatGetMessageBoxHook(), &RecordBox);
  HWND owner = (HWND)(uintptr_t)0x1234;
  EXPECT_EQ(MessageBoxW(owner, u"Body", u"Title", MB_ICONERROR | MB_SETFOREGROUND), 7);
  // Left in place, the hook would swallow the message boxes of later tests.
  PlatSetMessageBoxHook(nullptr);
  EXPECT_EQ(g_box.calls, 1);
  EXPECT_EQ(g_box.owner, owner);
  EXPECT_EQ(g_box.text, u"Body");
  EXPECT_EQ(g_box.caption, u"Title");
  // MB_ICONERROR 0x10 and MB_SETFOREGROUND 0x10000 combine to 0x10010, passed on unchanged.
  EXPECT_EQ(g_box.type, (UINT)0x10010);
}

TEST(MessageBoxTest, DefaultWritesCaptionAndTextToStandardError) {
  PlatSetMessageBoxHook(nullptr);
  testing::internal::CaptureStderr();
  int result = MessageBoxW(nullptr, u"Gr\u00fc\u00dfe\r\nline two", u"App \u20ac", MB_OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, IDOK);
  // The literal is split before the letter e because e is a hexadecimal digit and would otherwise
  // be read as part of the \x9F escape. The line break inside the text is kept as CR LF; only the
  // two final newlines are added by the function.
  EXPECT_EQ(err,
            "App \xE2\x82\xAC\nGr\xC3\xBC\xC3\x9F"
            "e\r\nline two\n");
  testing::internal::CaptureStderr();
  MessageBoxW(nullptr, nullptr, nullptr, MB_OK);
  // Null text becomes an empty line, hence two newlines after the caption.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error\n\n") << "null caption is \"Error\"";
}

}  // namespace
