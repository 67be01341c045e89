/*
** GUIDs of the portable layer: the well-known interface ids, GUID text in
** both directions, and task memory.
*/
#include "platform/alloc.h"
#include "platform/ole.h"
#include "platform/guid_impl.h"
#include "platform/registry.h"

/* The interface ids with their Windows values. */
extern "C" const IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IEnumVARIANT = {
    0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

/* Length of "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" without its terminator. */
static const int kGuidTextLen = 38;

/* Value of one hex digit, or -1. */
static int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

/* Reads `digits` hex digits at text into *out; false on a non-hex one. */
static bool ReadHex(const OLECHAR* text, int digits, uint32_t* out) {
  uint32_t value = 0;
  for (int i = 0; i < digits; i++) {
    int d = HexValue(text[i]);
    if (d < 0) return false;
    value = (value << 4) | (uint32_t)d;
  }
  *out = value;
  return true;
}

/*
** Parses the 36 characters "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at text
** (no braces; the caller checks what follows). Hex digits in either case.
** Returns false when the text is null or not of that form, or out is null.
*/
bool plat::ParseGuidBody(const OLECHAR* text, GUID* out) {
  uint32_t v = 0;
  GUID g;
  if (text == nullptr || out == nullptr) return false;
  for (int i = 0; i < 36; i++) {
    if (text[i] == 0) return false;
  }
  if (text[8] != u'-' || text[13] != u'-' || text[18] != u'-' || text[23] != u'-') return false;
  if (!ReadHex(text, 8, &v)) return false;
  g.Data1 = v;
  if (!ReadHex(text + 9, 4, &v)) return false;
  g.Data2 = (uint16_t)v;
  if (!ReadHex(text + 14, 4, &v)) return false;
  g.Data3 = (uint16_t)v;
  /* Data4: two bytes before the last dash, six after it. */
  static const int kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; i++) {
    if (!ReadHex(text + kByteOffsets[i], 2, &v)) return false;
    g.Data4[i] = (uint8_t)v;
  }
  *out = g;
  return true;
}

/* Parses exactly "{...}" (38 characters, then the terminator). */
static bool ParseBracedGuid(LPCOLESTR text, GUID* out) {
  if (text[0] != u'{') return false;
  if (!plat::ParseGuidBody(text + 1, out)) return false;
  return text[37] == u'}' && text[kGuidTextLen] == 0;
}

/*
** CLSID text to CLSID. As on Windows a null text gives CLSID_NULL and S_OK,
** and a text without a brace is looked up as a ProgID. Malformed or unknown
** text gives CO_E_CLASSSTRING with *pclsid set to CLSID_NULL.
*/
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  *pclsid = CLSID_NULL;
  if (lpsz == nullptr) return S_OK;
  if (lpsz[0] != u'{') {
    return SUCCEEDED(CLSIDFromProgID(lpsz, pclsid)) ? S_OK : CO_E_CLASSSTRING;
  }
  if (!ParseBracedGuid(lpsz, pclsid)) {
    *pclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

/*
** IID text to IID: braced text only. A null text gives IID_NULL and S_OK;
** malformed text gives E_INVALIDARG, as Windows documents for this call.
*/
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  *lpiid = IID_NULL;
  if (lpsz == nullptr) return S_OK;
  if (!ParseBracedGuid(lpsz, lpiid)) {
    *lpiid = IID_NULL;
    return E_INVALIDARG;
  }
  return S_OK;
}

/* Writes `digits` upper-case hex digits of value at out. */
static void WriteHex(OLECHAR* out, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; i--) {
    out[i] = (OLECHAR)kDigits[value & 0xF];
    value >>= 4;
  }
}

/*
** Braced upper-case text of rguid. Returns the characters written, the
** terminator included (39), or 0 when lpsz is null or cchMax is below 39.
*/
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < kGuidTextLen + 1) return 0;
  OLECHAR* p = lpsz;
  *p++ = u'{';
  WriteHex(p, rguid.Data1, 8);
  p += 8;
  *p++ = u'-';
  WriteHex(p, rguid.Data2, 4);
  p += 4;
  *p++ = u'-';
  WriteHex(p, rguid.Data3, 4);
  p += 4;
  *p++ = u'-';
  for (int i = 0; i < 8; i++) {
    if (i == 2) *p++ = u'-';
    WriteHex(p, rguid.Data4[i], 2);
    p += 2;
  }
  *p++ = u'}';
  *p = 0;
  return kGuidTextLen + 1;
}

/* Task memory is the layer's allocator; a zero-byte request still gives a
   distinct block, as on Windows. */
LPVOID CoTaskMemAlloc(SIZE_T cb) { return plat::Alloc(cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { plat::Free(pv); }
