/*
** The layer's single allocation path, with a process-wide counter and an
** on-demand failure point for tests, plus the storage for the message box hook.
*/
#include "platform/alloc.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/testhooks.h"

/* Number of allocations attempted so far. */
static std::atomic<unsigned long> g_allocCount{0};
/* Absolute count at which allocation starts failing; 0 = never. */
static std::atomic<unsigned long> g_failAt{0};
/* Whether every allocation after g_failAt fails too. */
static std::atomic<bool> g_failRepeat{false};

/* The message box hook MessageBoxW consults (null = the default). */
static std::atomic<PlatMessageBoxHook> g_messageBoxHook{nullptr};

/*
** Counts one allocation and says whether a test asked it to fail.
*/
static bool CountAndCheckFailure(void) {
  unsigned long number = g_allocCount.fetch_add(1) + 1;
  unsigned long failAt = g_failAt.load();
  if (failAt == 0) return false;
  return number == failAt || (number > failAt && g_failRepeat.load());
}

namespace plat {

/* No object may be larger than PTRDIFF_MAX bytes; such a request fails like
   any other allocation that cannot be had, without reaching malloc. */
static bool TooLarge(size_t bytes) { return bytes > (size_t)PTRDIFF_MAX; }

void* Alloc(size_t bytes) {
  if (CountAndCheckFailure() || TooLarge(bytes)) return nullptr;
  /* malloc(0) may return null; callers treat null as failure. */
  return malloc(bytes == 0 ? 1 : bytes);
}

void* AllocZero(size_t bytes) {
  if (CountAndCheckFailure() || TooLarge(bytes)) return nullptr;
  return calloc(1, bytes == 0 ? 1 : bytes);
}

void Free(void* block) { free(block); }

}  // namespace plat

extern "C" {

PlatMessageBoxHook PlatGetMessageBoxHook(void) { return g_messageBoxHook.load(); }

void PlatFailAllocation(unsigned long n, BOOL repeat) {
  /* n counts from the next allocation; store the absolute number. */
  g_failRepeat.store(repeat != FALSE);
  g_failAt.store(n == 0 ? 0 : g_allocCount.load() + n);
}

unsigned long PlatAllocationCount(void) { return g_allocCount.load(); }

void PlatResetAllocationCount(void) {
  unsigned long failAt = g_failAt.load();
  unsigned long count = g_allocCount.exchange(0);
  /* Keep a pending failure point relative to the allocations still to come;
     one already passed stays on only when it repeats. */
  if (failAt == 0) return;
  if (failAt > count) {
    g_failAt.store(failAt - count);
  } else {
    g_failAt.store(g_failRepeat.load() ? 1 : 0);
  }
}

void PlatSetMessageBoxHook(PlatMessageBoxHook hook) { g_messageBoxHook.store(hook); }

} /* extern "C" */
