/*
** The program's operator new and delete for the out-of-memory tests
** (newfault.h): malloc and free, with a countdown that refuses one
** allocation, or every one from some point on.
*/
#include "publisher/testing/newfault.h"

#include <stdlib.h>

#include <atomic>
#include <new>

namespace {

std::atomic<long> g_count{0};
std::atomic<long> g_fail_at{-1}; /* -1: no failure planned */
std::atomic<bool> g_repeat{false};
std::atomic<bool> g_failed{false};

void* Allocate(size_t size, bool nothrow) {
  long n = g_count.fetch_add(1, std::memory_order_relaxed);
  long at = g_fail_at.load(std::memory_order_relaxed);
  if (at >= 0 && (n == at || (n > at && g_repeat.load(std::memory_order_relaxed)))) {
    g_failed.store(true);
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  void* p = malloc(size == 0 ? 1 : size);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace pubtest {

void FailNew(long n, bool repeat) {
  g_fail_at.store(-1);
  g_repeat.store(repeat);
  g_failed.store(false);
  g_count.store(0);
  g_fail_at.store(n);
}

void StopFailingNew() {
  g_fail_at.store(-1);
  g_count.store(0);
}

long NewCount() { return g_count.load(); }
void ResetNewCount() { g_count.store(0); }
bool NewFailed() { return g_failed.load(); }

}  // namespace pubtest

void* operator new(size_t size) { return Allocate(size, false); }
void* operator new[](size_t size) { return Allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

/*
** Under AddressSanitizer: whole stacks for every allocation (libxml2 and
** gumbo have no frame pointers), so that a leak names the engine's
** function, and the leaks of a refused allocation that stages still have:
** the image codecs' state (libpng's and libjpeg's, reached through their
** longjmp error handlers), which those stages do not yet free when an
** allocation throws through them. Each line goes when its stage frees what
** it holds.
*/
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:PngDecode\n"
         "leak:JpegWrite\n";
}
