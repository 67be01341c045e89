/*
** MultiByteToWideChar and WideCharToMultiByte. The ANSI code page is UTF-8 on
** POSIX, made lossless for file names; Windows-1252 and US-ASCII are the two
** single-byte pages besides.
*/
#include <stdint.h>
#include <string.h>

#include "platform/ole.h"

/*
** kPageFileSystem is UTF-8 in which every byte that is not part of a valid
** sequence stands for itself as the lone surrogate U+DC80-U+DCFF, and such a
** surrogate becomes its byte again. POSIX file names are bytes, not text: a
** name that is not valid UTF-8 survives the way through UTF-16 and back, so a
** program that passes paths through the ANSI page opens the file it named.
*/
enum CodePageKind { kPageUnsupported, kPageUtf8, kPageFileSystem, kPage1252, kPageAscii };

static const uint32_t kReplacement = 0xFFFD;
static const uint32_t kInvalid = 0xFFFFFFFFu;

/* The code pages the layer converts; the ANSI, OEM and thread pages are the
   lossless UTF-8 of file names. */
static const struct {
  UINT codePage;
  CodePageKind kind;
} kCodePages[] = {
    {CP_ACP, kPageFileSystem}, {CP_OEMCP, kPageFileSystem}, {CP_THREAD_ACP, kPageFileSystem},
    {CP_UTF8, kPageUtf8},      {1252, kPage1252},           {20127, kPageAscii},
};

static CodePageKind KindOf(UINT codePage) {
  for (const auto& page : kCodePages) {
    if (page.codePage == codePage) return page.kind;
  }
  return kPageUnsupported;
}

/* Windows-1252 bytes 0x80-0x9F; the five bytes the page leaves undefined map
   to the C1 control of the same value, as Windows maps them. */
static const uint16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

/* ---- decoding ------------------------------------------------------- */

/*
** Decodes one UTF-8 sequence of at most `left` bytes. Returns the code point,
** or kInvalid for an ill-formed sequence; *used is the number of bytes taken,
** for an ill-formed one its maximal valid prefix (at least 1 byte), so that
** each such prefix becomes one replacement character.
*/
static uint32_t DecodeUtf8(const unsigned char* s, size_t left, size_t* used) {
  unsigned char b0 = s[0];
  *used = 1;
  if (b0 < 0x80) return b0;
  size_t length;
  unsigned char low = 0x80, high = 0xBF; /* range of the second byte */
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;  /* no overlong forms */
    if (b0 == 0xED) high = 0x9F; /* no surrogates */
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;  /* no overlong forms */
    if (b0 == 0xF4) high = 0x8F; /* nothing above U+10FFFF */
  } else {
    return kInvalid;
  }
  for (size_t i = 1; i < length; i++) {
    unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (i >= left || s[i] < lo || s[i] > hi) return kInvalid;
    cp = (cp << 6) | (s[i] & 0x3F);
    *used = i + 1;
  }
  return cp;
}

/* Decodes one byte of a single-byte page; kInvalid for a byte ASCII lacks. */
static uint32_t DecodeSingleByte(CodePageKind kind, unsigned char b) {
  if (b < 0x80) return b;
  if (kind == kPageAscii) return kInvalid;
  return (b >= 0xA0) ? b : k1252High[b - 0x80];
}

/*
** Decodes one UTF-16 code point of at most `left` units. Returns kInvalid
** for an unpaired surrogate (one unit taken); *used is the units taken.
*/
static uint32_t DecodeUtf16(const WCHAR* s, size_t left, size_t* used) {
  uint32_t u0 = s[0];
  *used = 1;
  if (u0 < 0xD800 || u0 > 0xDFFF) return u0;
  if (u0 >= 0xDC00 || left < 2 || s[1] < 0xDC00 || s[1] > 0xDFFF) return kInvalid;
  *used = 2;
  return 0x10000 + ((u0 - 0xD800) << 10) + (s[1] - 0xDC00u);
}

/* ---- encoding ------------------------------------------------------- */

/* Writes cp as UTF-8 into out (4 bytes of room); returns the bytes. */
static int EncodeUtf8(uint32_t cp, unsigned char* out) {
  if (cp < 0x80) {
    out[0] = (unsigned char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (unsigned char)(0xC0 | (cp >> 6));
    out[1] = (unsigned char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (unsigned char)(0xE0 | (cp >> 12));
    out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (unsigned char)(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = (unsigned char)(0xF0 | (cp >> 18));
  out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (unsigned char)(0x80 | (cp & 0x3F));
  return 4;
}

/* The byte of a single-byte page for cp, or -1 when the page lacks it. */
static int EncodeSingleByte(CodePageKind kind, uint32_t cp) {
  if (cp < 0x80) return (int)cp;
  if (kind == kPageAscii || cp == kInvalid) return -1;
  if (cp >= 0xA0 && cp <= 0xFF) return (int)cp;
  for (int i = 0; i < 32; i++) {
    if (k1252High[i] == cp) return 0x80 + i;
  }
  return -1;
}

/* Writes cp as UTF-16 into out (2 units of room); returns the units. */
static int EncodeUtf16(uint32_t cp, WCHAR* out) {
  if (cp < 0x10000) {
    out[0] = (WCHAR)cp;
    return 1;
  }
  out[0] = (WCHAR)(0xD800 + ((cp - 0x10000) >> 10));
  out[1] = (WCHAR)(0xDC00 + ((cp - 0x10000) & 0x3FF));
  return 2;
}

/* ---- argument checks ------------------------------------------------ */

/* Sets the last error and returns 0, the failure result of both functions. */
static int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

/*
** The checks both directions share: a source, a length that is -1 or
** positive, a non-negative capacity with a buffer when it is not zero, and
** no buffer that is the source itself. Returns the error, or 0.
*/
static DWORD CheckBuffers(const void* src, int srcLength, const void* dst, int dstCapacity) {
  if (src == nullptr || srcLength == 0 || srcLength < -1 || dstCapacity < 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((dst == nullptr && dstCapacity != 0) || (dst != nullptr && dst == src)) {
    return ERROR_INVALID_PARAMETER;
  }
  return 0;
}

/* The flags each direction accepts for a kind of page; the single-byte pages
   do no composition or glyph mapping, so those flags are refused. */
static bool IsUtf8Kind(CodePageKind kind) { return kind == kPageUtf8 || kind == kPageFileSystem; }

static DWORD MultiByteFlagsAllowed(CodePageKind kind) {
  return IsUtf8Kind(kind) ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
}

static DWORD WideFlagsAllowed(CodePageKind kind) {
  return IsUtf8Kind(kind) ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
}

/* The lone surrogate that stands for a byte of a file name. */
static const uint32_t kEscapeBase = 0xDC00;

/* ---- the conversions ------------------------------------------------ */

/*
** Converts multi-byte text of the code page to UTF-16. cbMultiByte -1 takes
** the text up to and with its terminator. Returns the wide characters
** written, or needed when cchWideChar is 0; 0 with the last error set on
** failure: ERROR_INVALID_PARAMETER (arguments, code page), ERROR_INVALID_FLAGS,
** ERROR_NO_UNICODE_TRANSLATION (ill-formed input under MB_ERR_INVALID_CHARS;
** otherwise each ill-formed sequence becomes U+FFFD, or on the ANSI pages each
** of its bytes its escape U+DC80-U+DCFF), ERROR_INSUFFICIENT_BUFFER (the
** characters that fit are written).
*/
extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                   int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  DWORD error = CheckBuffers(lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar);
  if (error != 0) return Fail(error);
  CodePageKind kind = KindOf(CodePage);
  if (kind == kPageUnsupported) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags & ~MultiByteFlagsAllowed(kind)) return Fail(ERROR_INVALID_FLAGS);

  const unsigned char* src = (const unsigned char*)lpMultiByteStr;
  size_t length = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : (size_t)cbMultiByte;
  int count = 0;
  for (size_t i = 0; i < length;) {
    size_t used = 1;
    uint32_t cp =
        IsUtf8Kind(kind) ? DecodeUtf8(src + i, length - i, &used) : DecodeSingleByte(kind, src[i]);
    if (cp == kInvalid) {
      if (dwFlags & MB_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      if (kind == kPageFileSystem) used = 1;
      cp = kind == kPageFileSystem ? kEscapeBase + src[i] : kReplacement;
    }
    i += used;
    WCHAR units[2];
    int n = EncodeUtf16(cp, units);
    if (cchWideChar != 0) {
      if (n > cchWideChar - count) return Fail(ERROR_INSUFFICIENT_BUFFER);
      memcpy(lpWideCharStr + count, units, (size_t)n * sizeof(WCHAR));
    }
    count += n; /* never more units than source bytes */
  }
  return count;
}

/* Length of UTF-16 text without its terminator. */
static size_t WideLength(const WCHAR* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

/*
** Encodes one code point for the page into out (4 bytes of room); returns
** the bytes, or -1 for an unpaired surrogate under WC_ERR_INVALID_CHARS. On
** the ANSI pages the escape U+DC80-U+DCFF of a file name's byte is that byte.
** On single-byte pages a character the page lacks becomes the default
** character and sets *usedDefault. unit is the UTF-16 unit cp came from.
*/
static int EncodeForPage(CodePageKind kind, DWORD flags, uint32_t cp, WCHAR unit, char defaultChar,
                         BOOL* usedDefault, unsigned char* out) {
  if (kind == kPageFileSystem && cp == kInvalid && unit >= 0xDC80 && unit <= 0xDCFF) {
    out[0] = (unsigned char)(unit - kEscapeBase);
    return 1;
  }
  if (IsUtf8Kind(kind)) {
    if (cp == kInvalid) {
      if (flags & WC_ERR_INVALID_CHARS) return -1;
      cp = kReplacement;
    }
    return EncodeUtf8(cp, out);
  }
  int b = EncodeSingleByte(kind, cp);
  if (b < 0) {
    *usedDefault = TRUE;
    b = (unsigned char)defaultChar;
  }
  out[0] = (unsigned char)b;
  return 1;
}

/*
** Converts UTF-16 text to the code page. cchWideChar -1 takes the text up to
** and with its terminator. Returns the bytes written, or needed when
** cbMultiByte is 0; 0 with the last error set on failure:
** ERROR_INVALID_PARAMETER (arguments, code page, a default character given
** for UTF-8), ERROR_INVALID_FLAGS, ERROR_NO_UNICODE_TRANSLATION (an unpaired
** surrogate under WC_ERR_INVALID_CHARS; otherwise it becomes U+FFFD, but on
** the ANSI pages U+DC80-U+DCFF become the bytes they stand for),
** ERROR_INSUFFICIENT_BUFFER (the characters that fit are written).
*/
extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                   int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                   LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  DWORD error = CheckBuffers(lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte);
  if (error != 0) return Fail(error);
  CodePageKind kind = KindOf(CodePage);
  if (kind == kPageUnsupported) return Fail(ERROR_INVALID_PARAMETER);
  if (IsUtf8Kind(kind) && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (dwFlags & ~WideFlagsAllowed(kind)) return Fail(ERROR_INVALID_FLAGS);

  size_t length = cchWideChar == -1 ? WideLength(lpWideCharStr) + 1 : (size_t)cchWideChar;
  char defaultChar = lpDefaultChar != nullptr ? *lpDefaultChar : '?';
  BOOL usedDefault = FALSE;
  int64_t count = 0;
  for (size_t i = 0; i < length;) {
    size_t used = 1;
    uint32_t cp = DecodeUtf16(lpWideCharStr + i, length - i, &used);
    WCHAR unit = lpWideCharStr[i];
    i += used;
    unsigned char bytes[4];
    int n = EncodeForPage(kind, dwFlags, cp, unit, defaultChar, &usedDefault, bytes);
    if (n < 0) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (cbMultiByte != 0) {
      if (n > cbMultiByte - count) return Fail(ERROR_INSUFFICIENT_BUFFER);
      memcpy(lpMultiByteStr + count, bytes, (size_t)n);
    }
    count += n;
    if (count > INT32_MAX) return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault;
  return (int)count;
}
