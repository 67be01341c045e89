/*
** Win32 services of the layer: thread-local slots, interlocked counters,
** Sleep, the process heap, IsBadCodePtr, the thread's last error, MessageBoxW.
*/
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/alloc.h"
#include "platform/ole.h"
#include "platform/testhooks.h"

/* ---- thread-local slots and the last error -------------------------- */

/*
** TlsGetValue, TlsSetValue, GetLastError and SetLastError are inline in
** oleapi.h over PlatThread and PlatTlsInUse. As on Windows, a slot that is
** freed is zeroed in every thread that ever stored a value, so that its next
** owner reads zero everywhere: threads join a list (under g_tlsLock) at
** their first TlsSetValue and leave it when they end.
*/
extern "C" {
PLAT_THREAD_LOCAL PlatThreadState PlatThread = {};
unsigned char PlatTlsInUse[PLAT_TLS_SLOTS];
}

struct TlsThread {
  LPVOID* values;
  TlsThread* next;
  TlsThread* prev;
};

static std::mutex g_tlsLock;
static TlsThread* g_tlsThreads; /* under g_tlsLock */

/* Unlinks the thread from the list when it ends. */
struct TlsMembership {
  TlsThread self{};
  ~TlsMembership() {
    std::lock_guard<std::mutex> lock(g_tlsLock);
    if (self.prev != nullptr) self.prev->next = self.next;
    if (self.next != nullptr) self.next->prev = self.prev;
    if (g_tlsThreads == &self) g_tlsThreads = self.next;
  }
};

/* Puts the calling thread on the list of threads whose values TlsFree
   clears. Runs once per thread, at its first TlsSetValue. */
static void TlsJoinList(void) {
  static thread_local TlsMembership membership;
  PlatThread.listed = TRUE;
  std::lock_guard<std::mutex> lock(g_tlsLock);
  membership.self.values = PlatThread.slots;
  membership.self.next = g_tlsThreads;
  membership.self.prev = nullptr;
  if (g_tlsThreads != nullptr) g_tlsThreads->prev = &membership.self;
  g_tlsThreads = &membership.self;
}

static void SetInUse(DWORD index, bool inUse) {
  __atomic_store_n(&PlatTlsInUse[index], (unsigned char)inUse, __ATOMIC_RELAXED);
}

/* The lowest free index, or TLS_OUT_OF_INDEXES with ERROR_NO_MORE_ITEMS. A
   new slot reads zero in every thread: TlsFree cleared it. */
extern "C" DWORD TlsAlloc(void) {
  std::lock_guard<std::mutex> lock(g_tlsLock);
  for (DWORD i = 0; i < PLAT_TLS_SLOTS; i++) {
    if (!PlatTlsLive(i)) {
      SetInUse(i, true);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

/* Frees an allocated slot and zeroes its value in every thread. FALSE with
   ERROR_INVALID_PARAMETER for an index that is not allocated. */
extern "C" BOOL TlsFree(DWORD dwTlsIndex) {
  std::lock_guard<std::mutex> lock(g_tlsLock);
  if (!PlatTlsLive(dwTlsIndex)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (TlsThread* thread = g_tlsThreads; thread != nullptr; thread = thread->next) {
    thread->values[dwTlsIndex] = nullptr;
  }
  SetInUse(dwTlsIndex, false);
  return TRUE;
}

/* TlsSetValue of a thread that is not yet on the list (the index is
   allocated): joins it first. */
extern "C" BOOL PlatTlsSetFirstValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  TlsJoinList();
  PlatThread.slots[dwTlsIndex] = lpTlsValue;
  return TRUE;
}

/* ---- interlocked operations (sequentially consistent) ----------------- */

extern "C" LONG InterlockedIncrement(LONG volatile* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedDecrement(LONG volatile* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedCompareExchange(LONG volatile* dest, LONG exchange, LONG comparand) {
  /* On failure the builtin stores the current value in comparand. */
  __atomic_compare_exchange_n(dest, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}

/* ---- Sleep ------------------------------------------------------------ */

/*
** Suspends the thread for dwMilliseconds; 0 gives up the rest of the time
** slice. Signals do not shorten the wait.
*/
extern "C" void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec left;
  left.tv_sec = dwMilliseconds / 1000;
  left.tv_nsec = (long)(dwMilliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* ---- the process heap ------------------------------------------------- */

/* Only its address matters: it is the one heap handle the layer knows. */
static char g_processHeap;

extern "C" HANDLE GetProcessHeap(void) { return &g_processHeap; }

/*
** Allocates from the process heap through the layer's allocator, so that the
** allocation failure hook applies; HEAP_ZERO_MEMORY zero-fills. Null for
** another heap handle or when the allocation fails (the last error is left
** alone, as on Windows).
*/
extern "C" LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (hHeap != GetProcessHeap()) return nullptr;
  if (dwFlags & HEAP_ZERO_MEMORY) return plat::AllocZero(dwBytes);
  return plat::Alloc(dwBytes);
}

/*
** Returns a block from HeapAlloc to the heap. A null block is TRUE; another
** heap handle gives FALSE with ERROR_INVALID_HANDLE.
*/
extern "C" BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  (void)dwFlags;
  if (hHeap != GetProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  plat::Free(lpMem);
  return TRUE;
}

/* ---- IsBadCodePtr ----------------------------------------------------- */

/*
** Looks the address up in the process's memory map. Returns 1 when it lies
** in an executable mapping, 0 when it lies in none, -1 when the map cannot
** be read. Nothing is dereferenced, so no address can crash it.
*/
static int AddressIsExecutable(uintptr_t address) {
  FILE* maps = fopen("/proc/self/maps", "re");
  if (maps == nullptr) return -1;
  int found = 0;
  char line[512];
  bool lineStart = true;
  while (found == 0 && fgets(line, sizeof line, maps) != nullptr) {
    /* A long path name may split a line; only line starts carry a range. */
    bool startsLine = lineStart;
    lineStart = strchr(line, '\n') != nullptr;
    if (!startsLine) continue;
    unsigned long low = 0, high = 0;
    char perms[5] = {0};
    if (sscanf(line, "%lx-%lx %4s", &low, &high, perms) != 3) continue;
    if (address >= low && address < high) found = perms[2] == 'x' ? 1 : 2;
  }
  fclose(maps);
  return found == 1 ? 1 : 0;
}

/*
** TRUE when lpfn cannot be called: null, or not inside executable memory.
** Without a readable memory map, an address that belongs to no loaded object
** counts as bad.
*/
extern "C" BOOL IsBadCodePtr(FARPROC lpfn) {
  if (lpfn == nullptr) return TRUE;
  uintptr_t address = (uintptr_t)lpfn;
  int executable = AddressIsExecutable(address);
  if (executable >= 0) return executable ? FALSE : TRUE;
  Dl_info info;
  return dladdr((void*)address, &info) != 0 ? FALSE : TRUE;
}

/* ---- MessageBoxW ------------------------------------------------------ */

/*
** Converts wide text to a malloc'ed UTF-8 string; null text gives fallback.
** Returns null only when memory runs out.
*/
static char* WideToUtf8(LPCWSTR text, const char* fallback) {
  if (text == nullptr || text[0] == 0) return strdup(fallback);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return strdup(fallback);
  char* utf8 = (char*)malloc((size_t)bytes);
  if (utf8 == nullptr) return nullptr;
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, bytes, nullptr, nullptr) == 0) utf8[0] = 0;
  return utf8;
}

/*
** Shows a message box: through the test hook when one is set, returning its
** result; otherwise writes the caption ("Error" when null, as on Windows) and
** the text to standard error and returns IDOK.
*/
extern "C" int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  PlatMessageBoxHook hook = PlatGetMessageBoxHook();
  if (hook != nullptr) return hook(hWnd, lpText, lpCaption, uType);
  DWORD savedError = GetLastError();
  char* caption = WideToUtf8(lpCaption, "Error");
  char* text = WideToUtf8(lpText, "");
  fprintf(stderr, "%s\n%s\n", caption ? caption : "Error", text ? text : "");
  fflush(stderr);
  free(caption);
  free(text);
  SetLastError(savedError);
  return IDOK;
}
