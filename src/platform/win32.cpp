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

/* ---- last error ------------------------------------------------------ */

static thread_local DWORD t_lastError = ERROR_SUCCESS;

extern "C" DWORD GetLastError(void) { return t_lastError; }

extern "C" void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

/* ---- thread-local slots ---------------------------------------------- */

/* As many slots as Windows guarantees a process. */
enum { kTlsSlots = 1088 };

/*
** A slot's generation changes at every TlsAlloc, so that a value a thread
** stored under an earlier owner of the same index reads as zero afterwards,
** as it does on Windows, without visiting every thread. Odd generations mark
** allocated slots.
*/
static std::atomic<uint32_t> g_tlsGeneration[kTlsSlots];
static std::mutex g_tlsLock;

struct TlsCell {
  void* value;
  uint32_t generation;
};
static thread_local TlsCell t_tlsCells[kTlsSlots];

/*
** The current generation of an allocated slot index, or 0 when the index is
** out of range or free.
*/
static uint32_t TlsLiveGeneration(DWORD index) {
  if (index >= kTlsSlots) return 0;
  uint32_t generation = g_tlsGeneration[index].load(std::memory_order_acquire);
  return (generation & 1u) ? generation : 0;
}

extern "C" DWORD TlsAlloc(void) {
  std::lock_guard<std::mutex> lock(g_tlsLock);
  for (DWORD i = 0; i < kTlsSlots; i++) {
    uint32_t generation = g_tlsGeneration[i].load(std::memory_order_relaxed);
    if ((generation & 1u) == 0) {
      g_tlsGeneration[i].store(generation + 1, std::memory_order_release);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

extern "C" BOOL TlsFree(DWORD dwTlsIndex) {
  std::lock_guard<std::mutex> lock(g_tlsLock);
  uint32_t generation = TlsLiveGeneration(dwTlsIndex);
  if (generation == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_tlsGeneration[dwTlsIndex].store(generation + 1, std::memory_order_release);
  return TRUE;
}

extern "C" LPVOID TlsGetValue(DWORD dwTlsIndex) {
  uint32_t generation = TlsLiveGeneration(dwTlsIndex);
  if (generation == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  /* Windows clears the last error on success so that a stored null can be
     told from a failure. */
  SetLastError(ERROR_SUCCESS);
  const TlsCell& cell = t_tlsCells[dwTlsIndex];
  return cell.generation == generation ? cell.value : nullptr;
}

extern "C" BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  uint32_t generation = TlsLiveGeneration(dwTlsIndex);
  if (generation == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_tlsCells[dwTlsIndex].value = lpTlsValue;
  t_tlsCells[dwTlsIndex].generation = generation;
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
