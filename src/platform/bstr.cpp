/*
** BSTRs of the portable layer with the Windows layout: a 4-byte byte count
** right before the text and two NUL bytes after it. A null BSTR is empty.
*/
#include <string.h>

#include "platform/alloc.h"
#include "platform/ole.h"

/* The block starts 8 bytes before the text so that the text stays 8-byte
   aligned; the byte count occupies the 4 bytes right before the text. */
static const size_t kHeaderBytes = 8;
/* Largest byte count a BSTR can carry (the count is a 32-bit value and the
   block also needs the header and the terminator). */
static const UINT kMaxBytes = 0x7FFFFFF0u;

/* Start of the allocated block of a non-null BSTR. */
static char* BlockOf(BSTR bstr) { return (char*)bstr - kHeaderBytes; }

/*
** Allocates a BSTR of `bytes` bytes, copies `bytes` bytes from `source` when
** it is not null (else leaves the text uninitialised) and writes the two
** terminating NUL bytes. Returns null when out of memory or too long.
*/
static BSTR AllocBytes(const void* source, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  char* block = (char*)plat::Alloc(kHeaderBytes + bytes + sizeof(OLECHAR));
  if (block == nullptr) return nullptr;
  DWORD count = bytes;
  memcpy(block + kHeaderBytes - sizeof(DWORD), &count, sizeof(DWORD));
  char* text = block + kHeaderBytes;
  if (source != nullptr) memcpy(text, source, bytes);
  text[bytes] = 0;
  text[bytes + 1] = 0;
  return (BSTR)text;
}

/* Number of code units before the first NUL of psz. */
static UINT WideLength(const OLECHAR* psz) {
  UINT n = 0;
  while (psz[n] != 0) n++;
  return n;
}

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return SysAllocStringLen(psz, WideLength(psz));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(strIn, ui * (UINT)sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

void SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) plat::Free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  DWORD count;
  memcpy(&count, (char*)bstr - sizeof(DWORD), sizeof(DWORD));
  return count;
}

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / (UINT)sizeof(OLECHAR); }

/*
** Replaces *pbstr with a new copy of psz (which may point into the old
** string). Returns FALSE, leaving *pbstr as it was, when pbstr is null or
** memory runs out; a null psz leaves *pbstr null.
*/
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  BSTR fresh = SysAllocString(psz);
  if (fresh == nullptr && psz != nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

} /* extern "C" */
