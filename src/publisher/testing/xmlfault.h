/*
** Fault injection for libxml2's allocations: its own allocator hooks
** (xmlGcMemSetup) made to refuse requests, so that the engine's
** out-of-memory paths around libxml2 can be run in a test.
*/
#ifndef QV_PUBLISHER_TESTING_XMLFAULT_H
#define QV_PUBLISHER_TESTING_XMLFAULT_H

#include <libxml/xmlmemory.h>
#include <stddef.h>

namespace pubtest {

/*
** While it lives, libxml2 refuses every allocation of at least min_bytes
** (0: every allocation), from any thread; the allocator in place before
** comes back when it goes. Memory allocated before or after is freed by
** the same functions either way.
*/
class XmlAllocationFailure {
 public:
  explicit XmlAllocationFailure(size_t min_bytes) {
    xmlGcMemGet(&free_, &malloc_, &atomic_, &realloc_, &strdup_);
    Saved() = {malloc_, atomic_, realloc_, min_bytes};
    xmlGcMemSetup(free_, Malloc, Atomic, Realloc, Strdup);
  }
  ~XmlAllocationFailure() { xmlGcMemSetup(free_, malloc_, atomic_, realloc_, strdup_); }
  XmlAllocationFailure(const XmlAllocationFailure&) = delete;
  XmlAllocationFailure& operator=(const XmlAllocationFailure&) = delete;

 private:
  struct Hooks {
    xmlMallocFunc malloc;
    xmlMallocFunc atomic;
    xmlReallocFunc realloc;
    size_t min_bytes;
  };
  static Hooks& Saved() {
    static Hooks hooks;
    return hooks;
  }
  static bool Refused(size_t n) { return n >= Saved().min_bytes; }
  static void* Malloc(size_t n) { return Refused(n) ? nullptr : Saved().malloc(n); }
  static void* Atomic(size_t n) { return Refused(n) ? nullptr : Saved().atomic(n); }
  static void* Realloc(void* p, size_t n) { return Refused(n) ? nullptr : Saved().realloc(p, n); }
  static char* Strdup(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    char* copy = static_cast<char*>(Malloc(n + 1));
    for (size_t i = 0; copy && i <= n; i++) copy[i] = s[i];
    return copy;
  }

  xmlFreeFunc free_ = nullptr;
  xmlMallocFunc malloc_ = nullptr, atomic_ = nullptr;
  xmlReallocFunc realloc_ = nullptr;
  xmlStrdupFunc strdup_ = nullptr;
};

}  // namespace pubtest

#endif /* QV_PUBLISHER_TESTING_XMLFAULT_H */
