/*
** Bad input across the layer: every function called with each pointer null in
** turn, bad sizes, unknown VARTYPEs, bad indexes, code pages and flags. Each
** row checks the result Windows gives and, under ASan+UBSan, that nothing breaks.
*/
#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <iterator>
#include <string>

#include "platform/dispatch.h"
#include "platform/ole.h"
#include "platform/guid_impl.h"
#include "platform/registry.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"

/*
** Not called with null here, because Windows itself crashes on them, so a
** caller cannot rely on anything: VariantInit(NULL) (the layer ignores it),
** the Interlocked* functions on a null address, every IUnknown / IDispatch /
** IEnumVARIANT method called through a null object, SysAllocStringLen and
** MultiByteToWideChar/WideCharToMultiByte with a length larger than the text,
** HeapAlloc/HeapFree with a handle that is no heap, HeapFree of a block the
** heap never gave out, FormatMessage with a source
** string (FORMAT_MESSAGE_FROM_STRING, which the layer refuses anyway).
*/

namespace {

using plat::DispatchObject;
using plat::DispCall;
using plat::DispMember;

/* The last error a row starts with; rows that must leave it alone expect it. */
const DWORD kUntouched = 0xBAD0BAD0u;

// No row manages to register this CLSID: the registration rows that use it each pass a null
// argument and expect a refusal. The rows expecting REGDB_E_CLASSNOTREG or MK_E_UNAVAILABLE depend
// on that, so a new row must not leave a class or an active object registered under it.
const CLSID kUnknownClass = {
    0x3c1a99e0, 0x5f31, 0x4d0b, {0x9a, 0x1e, 0x27, 0x44, 0x8b, 0x90, 0x11, 0x7d}};

/* An unknown VARTYPE, and the by-reference forms a VARIANT may never hold. */
const VARTYPE kBadVt = 0x7FFF;
// VT_EMPTY is 0, so this is the bare VT_BYREF bit (0x4000): a reference to no type at all. The
// next one is 0x4001.
const VARTYPE kByrefEmpty = VT_BYREF | VT_EMPTY;
const VARTYPE kByrefNull = VT_BYREF | VT_NULL;

/* Scratch the rows write into. */
WCHAR g_wide[64];
// The largest capacity a row announces for this buffer is its full 64; keep the array at least
// that large when rows change.
char g_narrow[64];
SYSTEMTIME g_systemTime;
FILETIME g_fileTime;
// Rows pass this and the pointer below as valid out arguments, so that another argument is the one
// refused. No row looks at what was stored.
CLSID g_clsid;
void* g_pointer;
// Its address stands for readable memory that holds no code in the IsBadCodePtr(data) row. The
// value is not used.
int g_data;

/* ---- a small object for the rows that need one ---------------------- */

/* Echo(x): x as a LONG, through DispCall::ArgLong. */
static HRESULT EchoLong(DispatchObject*, DispCall& call) {
  // The failure of ArgLong is handed back unchanged, so the Echo rows see the conversion's own
  // HRESULT, and a result is set just when the argument could be read.
  LONG value = 0;
  HRESULT hr = call.ArgLong(0, &value);
  return FAILED(hr) ? hr : call.ReturnLong(value);
}

// Rows invoke this member directly by its DISPID, 1, as well as looking it up by name. The element
// count is repeated by hand in Probe's constructor, so a second member needs both changed.
const DispMember kProbeMembers[] = {
    {u"Echo", 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &EchoLong},
};

// A new Probe holds one reference, which TearDown gives back; it expects that Release to return 0.
class Probe : public DispatchObject {
 public:
  Probe() : DispatchObject(kProbeMembers, 1) {}
};

/* The object of the current test (made in SetUp, released in TearDown). */
Probe* g_probe;

using vtest::OfType;

/* ---- results with a last error: BOOL, counts, null pointers ---------- */

struct LastErrorRow {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture and reach their data
  // through globals or locals of their own. Pointers, BOOLs and counts are all widened to long
  // long to fit one column; a null pointer is compared as 0.
  long long (*call)();
  long long want;
  DWORD error; /* expected GetLastError() afterwards */
};

/* Code units of a fixed text (no terminator needed: lengths are given). */
const char kText[] = "abc";
// The terminator is part of the array: 4 units, 8 bytes. Rows that give a length pass 3, the text
// without it.
const WCHAR kWideText[] = u"abc";

// A row that wants kUntouched shows that the function leaves the last error alone even when it
// fails. HeapAlloc(PTRDIFF_MAX + 1) is the smallest size plat::Alloc refuses without asking
// malloc, and SIZE_MAX the largest. For the BSTR rows, 0x80000000 units of 2 bytes make 2^32
// bytes, one more than a 32-bit byte length can hold.
const LastErrorRow kLastErrorRows[] = {
    /* thread-local slots */
    {"TlsGetValue(TLS_OUT_OF_INDEXES)",
     [] { return (long long)(intptr_t)TlsGetValue(TLS_OUT_OF_INDEXES); }, 0,
     ERROR_INVALID_PARAMETER},
    {"TlsGetValue(huge index)", [] { return (long long)(intptr_t)TlsGetValue(0x7FFFFFFF); }, 0,
     ERROR_INVALID_PARAMETER},
    {"TlsSetValue(TLS_OUT_OF_INDEXES)",
     [] { return (long long)TlsSetValue(TLS_OUT_OF_INDEXES, &g_data); }, FALSE,
     ERROR_INVALID_PARAMETER},
    {"TlsFree(TLS_OUT_OF_INDEXES)", [] { return (long long)TlsFree(TLS_OUT_OF_INDEXES); }, FALSE,
     ERROR_INVALID_PARAMETER},
    /* the process heap: an allocation that cannot be had is null, error untouched */
    {"HeapAlloc(SIZE_MAX)",
     [] { return (long long)(intptr_t)HeapAlloc(GetProcessHeap(), 0, SIZE_MAX); }, 0, kUntouched},
    {"HeapAlloc(PTRDIFF_MAX + 1)",
     [] { return (long long)(intptr_t)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)PTRDIFF_MAX + 1); }, 0,
     kUntouched},
    {"HeapAlloc(SIZE_MAX, zero)",
     [] { return (long long)(intptr_t)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, SIZE_MAX); }, 0,
     kUntouched},
    {"HeapFree(NULL block)", [] { return (long long)HeapFree(GetProcessHeap(), 0, nullptr); }, TRUE,
     kUntouched},
    /* code pointers */
    {"IsBadCodePtr(NULL)", [] { return (long long)IsBadCodePtr(nullptr); }, TRUE, kUntouched},
    {"IsBadCodePtr(1)", [] { return (long long)IsBadCodePtr((FARPROC)(uintptr_t)1); }, TRUE,
     kUntouched},
    {"IsBadCodePtr(data)", [] { return (long long)IsBadCodePtr((FARPROC)(void*)&g_data); }, TRUE,
     kUntouched},
    {"IsBadCodePtr(code)", [] { return (long long)IsBadCodePtr((FARPROC)(void*)&GetLastError); },
     FALSE, kUntouched},
    /* code pages: rows for one direction only (the shared ones are in kCodePageRows) */
    {"WideCharToMultiByte(UTF-8, default char)",
     [] {
       // Source, length and buffer are good here ("abc" into 8 bytes), so the default character
       // alone causes the refusal: UTF-8 can encode every character and accepts no substitute.
       return (long long)WideCharToMultiByte(CP_UTF8, 0, kWideText, 3, g_narrow, 8, "?", nullptr);
     },
     0, ERROR_INVALID_PARAMETER},
    {"WideCharToMultiByte(UTF-8, used-default flag)",
     [] {
       // The same rule for the other optional argument: with UTF-8 the pointer itself is refused,
       // whatever would have been stored in it.
       BOOL used = FALSE;
       return (long long)WideCharToMultiByte(CP_UTF8, 0, kWideText, 3, g_narrow, 8, nullptr, &used);
     },
     0, ERROR_INVALID_PARAMETER},
    {"MultiByteToWideChar(1252, composite)",
     [] { return (long long)MultiByteToWideChar(1252, MB_COMPOSITE, kText, 3, g_wide, 8); }, 0,
     ERROR_INVALID_FLAGS},
    /* FormatMessage */
    {"FormatMessageA(no FROM_SYSTEM)",
     [] { return (long long)FormatMessageA(0, nullptr, (DWORD)E_FAIL, 0, g_narrow, 64, nullptr); },
     0, ERROR_INVALID_PARAMETER},
    {"FormatMessageA(NULL buffer)",
     [] {
       // The size says 64 although there is no buffer, so the null pointer is what gets refused;
       // with a size of 0 the row could not be told apart from the too-small case below.
       return (long long)FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)E_FAIL, 0,
                                        nullptr, 64, nullptr);
     },
     0, ERROR_INVALID_PARAMETER},
    {"FormatMessageW(NULL buffer)",
     [] {
       return (long long)FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)E_FAIL, 0,
                                        nullptr, 64, nullptr);
     },
     0, ERROR_INVALID_PARAMETER},
    {"FormatMessageW(ALLOCATE, NULL pointer)",
     [] {
       // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that
       // receives the new block. Null leaves nowhere to put it, so the call has to fail before it
       // allocates something nobody could free.
       return (long long)FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, (DWORD)E_FAIL, 0, nullptr, 0, nullptr);
     },
     0, ERROR_INVALID_PARAMETER},
    {"FormatMessageA(size 0)",
     [] {
       // A real buffer with no room at all is a size problem, hence ERROR_INSUFFICIENT_BUFFER and
       // not the ERROR_INVALID_PARAMETER of a null buffer.
       return (long long)FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)E_FAIL, 0,
                                        g_narrow, 0, nullptr);
     },
     0, ERROR_INSUFFICIENT_BUFFER},
    {"FormatMessageW(size 1)",
     [] {
       // One unit holds the terminator and no text, so a message that is not empty cannot fit.
       // This is the edge just above size 0.
       return (long long)FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)E_FAIL, 0,
                                        g_wide, 1, nullptr);
     },
     0, ERROR_INSUFFICIENT_BUFFER},
    {"FormatMessageA(unknown code)",
     [] {
       // Buffer and size are good, so the failure comes from the message look-up itself and has
       // its own error code.
       return (long long)FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345678u, 0,
                                        g_narrow, 64, nullptr);
     },
     0, ERROR_MR_MID_NOT_FOUND},
    {"LocalFree(NULL)", [] { return (long long)(intptr_t)LocalFree(nullptr); }, 0, kUntouched},
    /* SYSTEMTIME / FILETIME */
    {"SystemTimeToFileTime(NULL, ft)",
     [] { return (long long)SystemTimeToFileTime(nullptr, &g_fileTime); }, FALSE,
     ERROR_INVALID_PARAMETER},
    {"SystemTimeToFileTime(st, NULL)",
     [] {
       // The fields run year, month, day of week, day, hour: this is noon on 29 February 2024, a
       // real leap day. The time being valid, the null destination is the one thing wrong.
       SYSTEMTIME st = {2024, 2, 0, 29, 12, 0, 0, 0};
       return (long long)SystemTimeToFileTime(&st, nullptr);
     },
     FALSE, ERROR_INVALID_PARAMETER},
    {"SystemTimeToFileTime(month 13)",
     [] {
       // Apart from the month this is a proper date, 1st of the month at midnight, so the range
       // check on the month must catch it.
       SYSTEMTIME st = {2024, 13, 0, 1, 0, 0, 0, 0};
       return (long long)SystemTimeToFileTime(&st, &g_fileTime);
     },
     FALSE, ERROR_INVALID_PARAMETER},
    {"SystemTimeToFileTime(all fields maximal)",
     [] {
       // Every WORD is 65535. Besides being out of range, such fields would upset date arithmetic
       // or a table indexed by month if they were used before being checked.
       SYSTEMTIME st = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
       return (long long)SystemTimeToFileTime(&st, &g_fileTime);
     },
     FALSE, ERROR_INVALID_PARAMETER},
    {"FileTimeToSystemTime(NULL, st)",
     [] { return (long long)FileTimeToSystemTime(nullptr, &g_systemTime); }, FALSE,
     ERROR_INVALID_PARAMETER},
    {"FileTimeToSystemTime(ft, NULL)",
     [] {
       // A FILETIME of zero is valid, the start of 1 January 1601, so the refusal is due to the
       // null destination.
       FILETIME ft = {0, 0};
       return (long long)FileTimeToSystemTime(&ft, nullptr);
     },
     FALSE, ERROR_INVALID_PARAMETER},
    {"FileTimeToSystemTime(all bits set)",
     [] {
       // The two halves join to 0xFFFFFFFFFFFFFFFF, which is above the largest signed 64-bit value
       // and has to be refused before it is turned into a date.
       FILETIME ft = {0xFFFFFFFFu, 0xFFFFFFFFu};
       return (long long)FileTimeToSystemTime(&ft, &g_systemTime);
     },
     FALSE, ERROR_INVALID_PARAMETER},
    /* GUID text */
    {"StringFromGUID2(NULL buffer)",
     [] { return (long long)StringFromGUID2(IID_IDispatch, nullptr, 39); }, 0, kUntouched},
    {"StringFromGUID2(38 characters)",
     [] { return (long long)StringFromGUID2(IID_IDispatch, g_wide, 38); }, 0, kUntouched},
    {"StringFromGUID2(negative size)",
     [] { return (long long)StringFromGUID2(IID_IDispatch, g_wide, -1); }, 0, kUntouched},
    /* task memory */
    {"CoTaskMemAlloc(SIZE_MAX)", [] { return (long long)(intptr_t)CoTaskMemAlloc(SIZE_MAX); }, 0,
     kUntouched},
    {"CoTaskMemFree(NULL)",
     [] {
       // The function returns nothing, so the lambda supplies 0 itself. What the row checks is
       // that the call comes back and leaves the last error as it was.
       CoTaskMemFree(nullptr);
       return 0LL;
     },
     0, kUntouched},
    /* BSTRs: null is a valid empty string; lengths too large give null */
    {"SysAllocString(NULL)", [] { return (long long)(intptr_t)SysAllocString(nullptr); }, 0,
     kUntouched},
    {"SysAllocStringLen(2^31 units)",
     [] { return (long long)(intptr_t)SysAllocStringLen(kWideText, 0x80000000u); }, 0, kUntouched},
    {"SysAllocStringLen(UINT_MAX units)",
     [] { return (long long)(intptr_t)SysAllocStringLen(nullptr, 0xFFFFFFFFu); }, 0, kUntouched},
    {"SysAllocStringByteLen(UINT_MAX bytes)",
     [] { return (long long)(intptr_t)SysAllocStringByteLen(nullptr, 0xFFFFFFFFu); }, 0,
     kUntouched},
    {"SysStringLen(NULL)", [] { return (long long)SysStringLen(nullptr); }, 0, kUntouched},
    {"SysStringByteLen(NULL)", [] { return (long long)SysStringByteLen(nullptr); }, 0, kUntouched},
    {"SysFreeString(NULL)",
     [] {
       // As with CoTaskMemFree, the 0 is the row's own; freeing a null BSTR must do nothing and
       // leave the last error alone.
       SysFreeString(nullptr);
       return 0LL;
     },
     0, kUntouched},
    {"SysReAllocString(NULL, text)", [] { return (long long)SysReAllocString(nullptr, kWideText); },
     FALSE, kUntouched},
    {"plat::ParseGuidBody(NULL)", [] { return (long long)plat::ParseGuidBody(nullptr, &g_clsid); },
     0, kUntouched},
    {"plat::ParseGuidBody(short text)",
     [] { return (long long)plat::ParseGuidBody(u"0000", &g_clsid); }, 0, kUntouched},
};

TEST(BadInputTest, Win32AndBstrResultsAndLastErrors) {
  for (const LastErrorRow& row : kLastErrorRows) {
    // Each row starts from the same marker, because a function that leaves the last error alone
    // would otherwise show the error of the row before it.
    SetLastError(kUntouched);
    EXPECT_EQ(row.call(), row.want) << row.what;
    // Read after the call's own statement, so the value is the one the call left. A row passes
    // when both its result and this error match.
    EXPECT_EQ(GetLastError(), row.error) << row.what;
  }
}

/* ---- code-page conversions: the checks both directions share --------- */

enum Dest { kNoDest, kBuffer, kSameAsSource };

// One row serves both conversion directions, so it holds just what they share. The length counts
// units of the source, which are WCHARs one way and bytes the other.
struct CodePageRow {
  const char* what;
  UINT page;
  DWORD flags;
  bool nullSource;
  int sourceLength;
  Dest dest;
  // The capacity the call is told, which need not match the real buffer: -1 and the 16 given with
  // no buffer are themselves the bad input.
  int capacity;
  DWORD error;
};

// Each row spoils an otherwise good conversion of "abc", and both directions must give the same
// error. The second null-source row asks with no buffer and capacity 0, which with a real source
// would be a size query. In "short buffer" the text needs 3 units in either encoding and 2 are
// offered, so the size is reported and not the arguments.
const CodePageRow kCodePageRows[] = {
    {"null source", CP_UTF8, 0, true, 3, kBuffer, 16, ERROR_INVALID_PARAMETER},
    {"null source, length -1", CP_UTF8, 0, true, -1, kNoDest, 0, ERROR_INVALID_PARAMETER},
    {"zero length", CP_UTF8, 0, false, 0, kBuffer, 16, ERROR_INVALID_PARAMETER},
    {"length -2", CP_UTF8, 0, false, -2, kBuffer, 16, ERROR_INVALID_PARAMETER},
    {"length INT_MIN", CP_UTF8, 0, false, INT32_MIN, kBuffer, 16, ERROR_INVALID_PARAMETER},
    {"negative capacity", CP_UTF8, 0, false, 3, kBuffer, -1, ERROR_INVALID_PARAMETER},
    {"null buffer with a capacity", CP_UTF8, 0, false, 3, kNoDest, 16, ERROR_INVALID_PARAMETER},
    {"buffer is the source", CP_UTF8, 0, false, 3, kSameAsSource, 16, ERROR_INVALID_PARAMETER},
    {"unknown code page", 54321, 0, false, 3, kBuffer, 16, ERROR_INVALID_PARAMETER},
    {"code page 0xFFFFFFFF", 0xFFFFFFFFu, 0, false, 3, kBuffer, 16, ERROR_INVALID_PARAMETER},
    {"unknown flag, UTF-8", CP_UTF8, 0x80000000u, false, 3, kBuffer, 16, ERROR_INVALID_FLAGS},
    {"unknown flag, 1252", 1252, 0x80000000u, false, 3, kBuffer, 16, ERROR_INVALID_FLAGS},
    {"short buffer", CP_UTF8, 0, false, 3, kBuffer, 2, ERROR_INSUFFICIENT_BUFFER},
};

TEST(BadInputTest, CodePageConversionsRefuseBadArguments) {
  for (const CodePageRow& row : kCodePageRows) {
    /* One block serves as both source and destination for kSameAsSource. */
    alignas(8) char shared[64];
    // The block is filled anew for each row and direction, since an earlier conversion could have
    // written to it. The terminator is copied too: 8 bytes here, 4 for the narrow text below.
    memcpy(shared, kWideText, sizeof kWideText);
    const WCHAR* wideSource = row.nullSource ? nullptr : (const WCHAR*)shared;
    // For kSameAsSource the destination is the very address the source was read from, which is
    // what must be refused. The 64-byte block would hold 16 units of either width, so the
    // announced capacity is true and cannot be the cause.
    char* narrowDest = row.dest == kNoDest ? nullptr : row.dest == kBuffer ? g_narrow : shared;
    SetLastError(kUntouched);
    // The two default-character arguments are null, since UTF-8 refuses them and that would hide
    // the defect the row is about. Rows for them are in kLastErrorRows.
    EXPECT_EQ(WideCharToMultiByte(row.page, row.flags, wideSource, row.sourceLength, narrowDest,
                                  row.capacity, nullptr, nullptr),
              0)
        << "WideCharToMultiByte, " << row.what;
    // The return value 0 is the same for every row, so the last error is what tells one cause from
    // another.
    EXPECT_EQ(GetLastError(), row.error) << "WideCharToMultiByte, " << row.what;

    // From here on the same block holds narrow text, and the row is repeated in the other
    // direction.
    memcpy(shared, kText, sizeof kText);
    const char* narrowSource = row.nullSource ? nullptr : shared;
    // The cast to WCHAR relies on the block's alignment; a plain char array need not start at an
    // address suited to 2-byte units.
    WCHAR* wideDest = row.dest == kNoDest ? nullptr : row.dest == kBuffer ? g_wide : (WCHAR*)shared;
    SetLastError(kUntouched);
    EXPECT_EQ(MultiByteToWideChar(row.page, row.flags, narrowSource, row.sourceLength, wideDest,
                                  row.capacity),
              0)
        << "MultiByteToWideChar, " << row.what;
    EXPECT_EQ(GetLastError(), row.error) << "MultiByteToWideChar, " << row.what;
  }
}

/* ---- the C runtime: null with errno ---------------------------------- */

TEST(BadInputTest, RuntimeRefusesNullPathsAndBadModes) {
  // These functions report through errno and not through the last error, so they have a table of
  // their own. A capacity of 0 with a real buffer is a range problem (ERANGE), while null paths
  // and unsupported modes are EINVAL. The _access rows with a bad mode name "/", which exists, so
  // the mode and not the path makes them fail.
  static const struct {
    const char* what;
    long long (*call)();
    long long want;
    int error;
  } kRows[] = {
      {"_fullpath(buf, NULL)", [] { return (long long)(intptr_t)_fullpath(g_narrow, nullptr, 64); },
       0, EINVAL},
      {"_fullpath(NULL, NULL)", [] { return (long long)(intptr_t)_fullpath(nullptr, nullptr, 0); },
       0, EINVAL},
      {"_fullpath(buf, rel, 0)", [] { return (long long)(intptr_t)_fullpath(g_narrow, "a", 0); }, 0,
       ERANGE},
      {"_access(NULL)", [] { return (long long)_access(nullptr, 0); }, -1, EINVAL},
      {"_access(mode 1)", [] { return (long long)_access("/", 1); }, -1, EINVAL},
      {"_access(mode -1)", [] { return (long long)_access("/", -1); }, -1, EINVAL},
  };
  for (const auto& row : kRows) {
    // Library functions do not set errno back to 0 when they succeed, so without this a value from
    // an earlier row could pass for this one's.
    errno = 0;
    EXPECT_EQ(row.call(), row.want) << row.what;
    EXPECT_EQ(errno, row.error) << row.what;
  }
}

/* ---- MessageBoxW with neither text nor caption ------------------------ */

TEST(BadInputTest, MessageBoxWithoutTextOrCaption) {
  // A null hook selects the default behaviour, which writes to stderr. Setting it here also drops
  // any hook an earlier test may have left.
  PlatSetMessageBoxHook(nullptr);
  testing::internal::CaptureStderr();
  // All style bits are set as well, so the test covers unknown flags along with the two null
  // texts. The box still has to answer IDOK without waiting for anyone.
  int answer = MessageBoxW(nullptr, nullptr, nullptr, 0xFFFFFFFFu);
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  // The expected output is the caption, a newline, the empty text and a newline, which gives two
  // newlines in a row.
  EXPECT_EQ(written, "Error\n\n") << "a null caption is \"Error\", a null text empty";
}

/* ---- HRESULT functions: VARIANTs, GUIDs, classes, the dispatch helper -- */

struct HresultRow {
  const char* what;
  // Gives the HRESULT under test, or E_UNEXPECTED when a side check in the row failed, such as an
  // out value that was not reset. No row wants E_UNEXPECTED, so a failed side check makes its row
  // fail.
  HRESULT (*call)();
  HRESULT want;
};

/* A VARIANT holding the given value, converted to vt; dest starts as VT_I2 42
   and must come back unchanged whenever the conversion fails. */
static HRESULT ChangeFrom(const VARIANT& src, VARTYPE vt) {
  VARIANT dest = OfType(VT_I2);
  dest.iVal = 42;
  HRESULT hr = VariantChangeType(&dest, &src, 0, vt);
  // Both the type and the value are checked, since a conversion that writes its result before it
  // finds the error could spoil either one. A spoiled destination is reported as E_UNEXPECTED in
  // place of the real code.
  if (FAILED(hr) && (dest.vt != VT_I2 || dest.iVal != 42)) return E_UNEXPECTED;
  // Needed when the conversion worked and produced something that owns memory, such as a BSTR.
  // After a failure it clears the VT_I2, which owns nothing.
  VariantClear(&dest);
  return hr;
}

// Makes the number 1 with the given scale and sign byte. Valid scales are 0 to 28 and valid sign
// bytes 0 and 0x80, so scale 29 is just out of range and sign 1 is neither plus nor minus. The
// fields are set one at a time because in the Windows layout decVal overlays the whole VARIANT,
// its vt included; assigning a whole DECIMAL would overwrite the type.
static VARIANT Decimal(BYTE scale, BYTE sign) {
  VARIANT v = OfType(VT_DECIMAL);
  v.decVal.scale = scale;
  v.decVal.sign = sign;
  v.decVal.Lo32 = 1;
  return v;
}

/* A VT_BYREF|VT_VARIANT that points at itself. */
static HRESULT ChangeSelfReference(VARTYPE vt) {
  // Following the reference leads back to the same VT_BYREF|VT_VARIANT. The conversion has to stop
  // after one step and refuse a reference to a reference, or it would go round for ever; the row
  // expects DISP_E_BADVARTYPE.
  VARIANT loop = OfType(VT_BYREF | VT_VARIANT);
  loop.pvarVal = &loop;
  return ChangeFrom(loop, vt);
}

// The outer VARIANT is well formed, so an error can come from nothing but the inner type, seen
// through the reference. Both live on this stack frame until ChangeFrom returns.
static HRESULT ChangeByrefTo(VARTYPE innerVt, VARTYPE vt) {
  VARIANT inner = OfType(innerVt);
  VARIANT outer = OfType(VT_BYREF | VT_VARIANT);
  outer.pvarVal = &inner;
  return ChangeFrom(outer, vt);
}

/* VariantClear of a VARIANT of type vt; the VARIANT is left alone on failure. */
static HRESULT ClearOfType(VARTYPE vt) {
  VARIANT v = OfType(vt);
  HRESULT hr = VariantClear(&v);
  // The real code is passed on just when the failed clear kept the type; a changed vt is reported
  // as E_UNEXPECTED.
  if (FAILED(hr) && v.vt != vt) return E_UNEXPECTED;
  return hr;
}

/* VariantCopy from a source of type srcVt into a destination of type destVt. */
static HRESULT CopyOfTypes(VARTYPE destVt, VARTYPE srcVt) {
  VARIANT dest = OfType(destVt);
  VARIANT src = OfType(srcVt);
  // The copy must release what the destination held before it stores the new value, so a
  // destination of unknown type fails even though the source is a good VT_I4.
  HRESULT hr = VariantCopy(&dest, &src);
  if (FAILED(hr) && dest.vt != destVt) return E_UNEXPECTED;
  // Cleared after a success alone: after a failure the destination still has its old type, which
  // may be the unknown one that VariantClear refuses.
  if (SUCCEEDED(hr)) VariantClear(&dest);
  return hr;
}

// The rows go from clearing and copying to conversion: bad types first, then null references, null
// strings, malformed DECIMALs and numbers that do not fit. A CY is a 64-bit count of
// ten-thousandths and ends near 9.2e14, an R4 near 3.4e38, so 1e300 overflows both. NaN overflows
// as a number, but as a DATE turned into text it is an invalid argument.
const HresultRow kVariantRows[] = {
    {"VariantClear(NULL)", [] { return VariantClear(nullptr); }, E_INVALIDARG},
    {"VariantClear(0x7FFF)", [] { return ClearOfType(kBadVt); }, DISP_E_BADVARTYPE},
    {"VariantClear(BYREF|EMPTY)", [] { return ClearOfType(kByrefEmpty); }, DISP_E_BADVARTYPE},
    {"VariantClear(BYREF|NULL)", [] { return ClearOfType(kByrefNull); }, DISP_E_BADVARTYPE},
    {"VariantClear(VARIANT by value)", [] { return ClearOfType(VT_VARIANT); }, DISP_E_BADVARTYPE},
    {"VariantCopy(NULL, src)",
     [] {
       // The source is valid, so the refusal is for the null destination; the row after this one
       // swaps the two.
       VARIANT v = vtest::I4(1);
       return VariantCopy(nullptr, &v);
     },
     E_INVALIDARG},
    {"VariantCopy(dest, NULL)",
     [] {
       VARIANT v = vtest::I4(1);
       return VariantCopy(&v, nullptr);
     },
     E_INVALIDARG},
    {"VariantCopy(src 0x7FFF)", [] { return CopyOfTypes(VT_I4, kBadVt); }, DISP_E_BADVARTYPE},
    {"VariantCopy(src BYREF|EMPTY)", [] { return CopyOfTypes(VT_I4, kByrefEmpty); },
     DISP_E_BADVARTYPE},
    {"VariantCopy(dest 0x7FFF)", [] { return CopyOfTypes(kBadVt, VT_I4); }, DISP_E_BADVARTYPE},
    {"VariantChangeType(NULL, src)",
     [] {
       // I4 1 converts to VT_I2 without trouble, so the missing destination is the one reason to
       // fail.
       VARIANT v = vtest::I4(1);
       return VariantChangeType(nullptr, &v, 0, VT_I2);
     },
     E_INVALIDARG},
    {"VariantChangeType(dest, NULL)",
     [] {
       VARIANT v = vtest::I4(1);
       return VariantChangeType(&v, nullptr, 0, VT_I2);
     },
     E_INVALIDARG},
    {"VariantChangeTypeEx(NULL, NULL)",
     [] { return VariantChangeTypeEx(nullptr, nullptr, 0, 0, VT_I2); }, E_INVALIDARG},
    {"VariantChangeType(src 0x7FFF)", [] { return ChangeFrom(OfType(kBadVt), VT_I4); },
     DISP_E_BADVARTYPE},
    {"VariantChangeType(src BYREF|EMPTY)", [] { return ChangeFrom(OfType(kByrefEmpty), VT_I4); },
     DISP_E_BADVARTYPE},
    {"VariantChangeType(src BYREF|NULL)", [] { return ChangeFrom(OfType(kByrefNull), VT_I4); },
     DISP_E_BADVARTYPE},
    {"VariantChangeType(to 0x7FFF)", [] { return ChangeFrom(vtest::I4(1), kBadVt); },
     DISP_E_BADVARTYPE},
    /* A type oleaut32 knows but does not convert to: a type mismatch there too. */
    {"VariantChangeType(to BYREF|I4)", [] { return ChangeFrom(vtest::I4(1), VT_BYREF | VT_I4); },
     DISP_E_TYPEMISMATCH},
    {"VariantChangeType(to BYREF|EMPTY)", [] { return ChangeFrom(vtest::I4(1), kByrefEmpty); },
     DISP_E_BADVARTYPE},
    {"VariantChangeType(BYREF|VARIANT -> 0x7FFF)", [] { return ChangeByrefTo(kBadVt, VT_I4); },
     DISP_E_BADVARTYPE},
    {"VariantChangeType(BYREF|VARIANT -> BYREF|VARIANT)", [] { return ChangeSelfReference(VT_I4); },
     DISP_E_BADVARTYPE},
    /* Windows reads through a null reference; the layer refuses it. */
    {"VariantChangeType(BYREF|I4 null)", [] { return ChangeFrom(OfType(VT_BYREF | VT_I4), VT_I2); },
     E_INVALIDARG},
    {"VariantChangeType(BYREF|VARIANT null)",
     [] { return ChangeFrom(OfType(VT_BYREF | VT_VARIANT), VT_I2); }, E_INVALIDARG},
    {"VariantChangeType(null BSTR -> I4)", [] { return ChangeFrom(OfType(VT_BSTR), VT_I4); },
     DISP_E_TYPEMISMATCH},
    {"VariantChangeType(null BSTR -> R8)", [] { return ChangeFrom(OfType(VT_BSTR), VT_R8); },
     DISP_E_TYPEMISMATCH},
    {"VariantChangeType(null BSTR -> DATE)", [] { return ChangeFrom(OfType(VT_BSTR), VT_DATE); },
     DISP_E_TYPEMISMATCH},
    {"VariantChangeType(null BSTR -> BOOL)", [] { return ChangeFrom(OfType(VT_BSTR), VT_BOOL); },
     DISP_E_TYPEMISMATCH},
    {"VariantChangeType(null BSTR -> DECIMAL)",
     [] { return ChangeFrom(OfType(VT_BSTR), VT_DECIMAL); }, DISP_E_TYPEMISMATCH},
    {"VariantChangeType(DECIMAL scale 29)", [] { return ChangeFrom(Decimal(29, 0), VT_I4); },
     E_INVALIDARG},
    {"VariantChangeType(DECIMAL scale 255 -> BSTR)",
     [] { return ChangeFrom(Decimal(255, 0), VT_BSTR); }, E_INVALIDARG},
    {"VariantChangeType(DECIMAL sign 1)", [] { return ChangeFrom(Decimal(0, 1), VT_R8); },
     E_INVALIDARG},
    {"VariantChangeType(NaN -> I4)", [] { return ChangeFrom(vtest::R8(NAN), VT_I4); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(NaN -> UI8)", [] { return ChangeFrom(vtest::R8(NAN), VT_UI8); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(NaN -> CY)", [] { return ChangeFrom(vtest::R8(NAN), VT_CY); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(NaN -> DATE)", [] { return ChangeFrom(vtest::R8(NAN), VT_DATE); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(NaN -> DECIMAL)", [] { return ChangeFrom(vtest::R8(NAN), VT_DECIMAL); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(-inf -> I8)", [] { return ChangeFrom(vtest::R8(-INFINITY), VT_I8); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(inf -> CY)", [] { return ChangeFrom(vtest::R8(INFINITY), VT_CY); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(1e300 -> CY)", [] { return ChangeFrom(vtest::R8(1e300), VT_CY); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(1e300 -> R4)", [] { return ChangeFrom(vtest::R8(1e300), VT_R4); },
     DISP_E_OVERFLOW},
    {"VariantChangeType(DATE NaN -> BSTR)",
     [] { return ChangeFrom(vtest::R8(NAN, VT_DATE), VT_BSTR); }, E_INVALIDARG},
    {"VariantChangeType(DATE 1e300 -> BSTR)",
     [] { return ChangeFrom(vtest::R8(1e300, VT_DATE), VT_BSTR); }, E_INVALIDARG},
    {"VariantChangeType(DATE -inf -> BSTR)",
     [] { return ChangeFrom(vtest::R8(-INFINITY, VT_DATE), VT_BSTR); }, E_INVALIDARG},
};

// Where an out pointer is null, most rows give good text beside it, so that the pointer is what
// gets refused. Bad GUID text gives different codes by function: the lone brace is
// CO_E_CLASSSTRING from CLSIDFromString and E_INVALIDARG from IIDFromString. The malformed texts
// cover an early end, a missing closing brace and one character too many.
const HresultRow kClassRows[] = {
    {"CLSIDFromString(text, NULL)",
     [] { return CLSIDFromString(u"{00020400-0000-0000-C000-000000000046}", nullptr); },
     E_INVALIDARG},
    {"CLSIDFromString(NULL, NULL)", [] { return CLSIDFromString(nullptr, nullptr); }, E_INVALIDARG},
    {"CLSIDFromString(empty)", [] { return CLSIDFromString(u"", &g_clsid); }, CO_E_CLASSSTRING},
    {"CLSIDFromString(lone brace)", [] { return CLSIDFromString(u"{", &g_clsid); },
     CO_E_CLASSSTRING},
    {"CLSIDFromString(no closing brace)",
     [] { return CLSIDFromString(u"{00020400-0000-0000-C000-000000000046", &g_clsid); },
     CO_E_CLASSSTRING},
    {"CLSIDFromString(text after brace)",
     [] { return CLSIDFromString(u"{00020400-0000-0000-C000-000000000046}x", &g_clsid); },
     CO_E_CLASSSTRING},
    {"IIDFromString(text, NULL)",
     [] { return IIDFromString(u"{00020400-0000-0000-C000-000000000046}", nullptr); },
     E_INVALIDARG},
    {"IIDFromString(lone brace)", [] { return IIDFromString(u"{", &g_clsid); }, E_INVALIDARG},
    {"IIDFromString(ProgID)", [] { return IIDFromString(u"No.Such.Class", &g_clsid); },
     E_INVALIDARG},
    {"CLSIDFromProgID(NULL, clsid)", [] { return CLSIDFromProgID(nullptr, &g_clsid); },
     E_INVALIDARG},
    {"CLSIDFromProgID(name, NULL)", [] { return CLSIDFromProgID(u"No.Such.Class", nullptr); },
     E_INVALIDARG},
    {"CLSIDFromProgID(empty)", [] { return CLSIDFromProgID(u"", &g_clsid); }, CO_E_CLASSSTRING},
    {"ProgIDFromCLSID(NULL)", [] { return ProgIDFromCLSID(kUnknownClass, nullptr); }, E_INVALIDARG},
    {"ProgIDFromCLSID(unknown)",
     [] {
       // On success the name would be task memory for the caller to free. The row expects failure,
       // so it frees nothing.
       LPOLESTR name = nullptr;
       return ProgIDFromCLSID(kUnknownClass, &name);
     },
     REGDB_E_CLASSNOTREG},
    {"CoGetClassObject(ppv NULL)",
     [] {
       // The code differs from CoCreateInstance, which answers E_POINTER for the same null out
       // pointer; the two must not be made alike.
       return CoGetClassObject(kUnknownClass, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr);
     },
     E_INVALIDARG},
    {"CoGetClassObject(server info without a name)",
     [] {
       COSERVERINFO info;
       // With all fields zero the structure names no machine. The call is then handled as if no
       // server had been given, and fails because the class is unknown and not because of the
       // structure.
       memset(&info, 0, sizeof info);
       return CoGetClassObject(kUnknownClass, CLSCTX_ALL, &info, IID_IClassFactory, &g_pointer);
     },
     REGDB_E_CLASSNOTREG},
    {"CoCreateInstance(ppv NULL)",
     [] { return CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IDispatch, nullptr); },
     E_POINTER},
    {"CoCreateInstance(unknown class)",
     [] { return CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IDispatch, &g_pointer); },
     REGDB_E_CLASSNOTREG},
    {"CoGetObject(NULL name)",
     [] { return CoGetObject(nullptr, nullptr, IID_IDispatch, &g_pointer); }, E_INVALIDARG},
    {"CoGetObject(ppv NULL)",
     [] { return CoGetObject(u"/tmp/x.txt", nullptr, IID_IDispatch, nullptr); }, E_INVALIDARG},
    {"CoGetObject(empty name)", [] { return CoGetObject(u"", nullptr, IID_IDispatch, &g_pointer); },
     MK_E_SYNTAX},
    {"CoGetObject(clsid: bad)",
     [] { return CoGetObject(u"clsid:", nullptr, IID_IDispatch, &g_pointer); }, MK_E_SYNTAX},
    {"RegisterActiveObject(NULL object)",
     [] {
       // The cookie pointer is valid, so the null object is what is refused. The next row does the
       // reverse with the real probe; if that call kept a reference in spite of failing, TearDown
       // would notice.
       DWORD cookie = 0;
       return RegisterActiveObject(nullptr, kUnknownClass, ACTIVEOBJECT_STRONG, &cookie);
     },
     E_INVALIDARG},
    {"RegisterActiveObject(NULL cookie)",
     [] { return RegisterActiveObject(g_probe, kUnknownClass, ACTIVEOBJECT_STRONG, nullptr); },
     E_INVALIDARG},
    {"RevokeActiveObject(unknown cookie)", [] { return RevokeActiveObject(0xFFFFFFF0u, nullptr); },
     E_INVALIDARG},
    {"RevokeActiveObject(0)", [] { return RevokeActiveObject(0, nullptr); }, E_INVALIDARG},
    {"GetActiveObject(NULL out)", [] { return GetActiveObject(kUnknownClass, nullptr, nullptr); },
     E_INVALIDARG},
    {"GetActiveObject(unknown class)",
     [] {
       // Class and out pointer are well formed; nothing is running under this class, which is
       // reported as MK_E_UNAVAILABLE and not as an unregistered class.
       IUnknown* object = nullptr;
       return GetActiveObject(kUnknownClass, nullptr, &object);
     },
     MK_E_UNAVAILABLE},
    {"PlatRegisterClass(NULL create)",
     [] { return PlatRegisterClass(kUnknownClass, u"Bad.Class", CLSCTX_INPROC_SERVER, nullptr); },
     E_INVALIDARG},
    {"PlatRegisterClassFactory(NULL)",
     [] {
       // Should this call ever succeed, the class would stay registered and the later
       // PlatUnregisterClass(unknown) row would find it.
       return PlatRegisterClassFactory(kUnknownClass, u"Bad.Class", CLSCTX_INPROC_SERVER, nullptr);
     },
     E_INVALIDARG},
    {"PlatRegisterFileExtension(NULL)",
     [] { return PlatRegisterFileExtension(nullptr, kUnknownClass); }, E_INVALIDARG},
    {"PlatRegisterFileExtension(empty)",
     [] { return PlatRegisterFileExtension(u"", kUnknownClass); }, E_INVALIDARG},
    {"PlatRegisterFileExtension(no dot)",
     [] { return PlatRegisterFileExtension(u"txt", kUnknownClass); }, E_INVALIDARG},
    {"PlatRegisterFileExtension(dot alone)",
     [] { return PlatRegisterFileExtension(u".", kUnknownClass); }, E_INVALIDARG},
    {"PlatUnregisterClass(unknown)", [] { return PlatUnregisterClass(kUnknownClass); },
     REGDB_E_CLASSNOTREG},
};

/* DISPPARAMS of one positional argument of type vt (value zero). */
struct OneArg {
  VARIANT arg;
  DISPPARAMS params;
  // params points at this object's own arg, so a copy would still refer to the original; keep a
  // OneArg as a local and do not copy it. The initializer reads: arguments, no named DISPIDs, 1
  // argument, 0 named.
  explicit OneArg(VARTYPE vt) : arg(OfType(vt)), params{&arg, nullptr, 1, 0} {}
};

static HRESULT InvokeProbe(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           UINT* argErr) {
  // Locale 0 and no EXCEPINFO are fixed for all rows. The result and argErr pointers go through as
  // given, null included, because several rows test exactly that.
  return g_probe->Invoke(id, riid, 0, flags, params, result, nullptr, argErr);
}

/* Echo called with one argument of type vt; argErr must come back 0. */
static HRESULT EchoWith(VARTYPE vt) {
  OneArg call(vt);
  // Any value but 0 will do: Echo's one argument has index 0, so a 0 afterwards shows that the
  // index was really written.
  UINT argErr = 99;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = InvokeProbe(1, IID_NULL, DISPATCH_METHOD, &call.params, &result, &argErr);
  // A right HRESULT with a wrong or unwritten index still fails the row, since a caller relies on
  // the index to name the bad argument.
  if (FAILED(hr) && argErr != 0) return E_UNEXPECTED;
  VariantClear(&result);
  return hr;
}

// Static because the rows' lambdas cannot capture. An empty but valid argument list, so that rows
// using it fail for their IID, flags or DISPID, or for the argument Echo lacks.
static DISPPARAMS g_noArgs = {nullptr, nullptr, 0, 0};
// The cast drops const because the interface takes writable strings. The text is a literal, so
// GetIDsOfNames must not write to it.
static LPOLESTR g_echoName[] = {(LPOLESTR)u"Echo"};
static LPOLESTR g_nullName[] = {nullptr};
static DISPID g_ids[2];

// The codes depend on which pointer is null: QueryInterface answers E_POINTER, most others
// E_INVALIDARG, and a null name inside a valid array is an unknown name. The flags 0xFFF0 contain
// none of the four access bits (1, 2, 4 and 8), so they match no member, just as 0 does.
const HresultRow kDispatchObjectRows[] = {
    {"QueryInterface(ppv NULL)", [] { return g_probe->QueryInterface(IID_IDispatch, nullptr); },
     E_POINTER},
    {"GetTypeInfoCount(NULL)", [] { return g_probe->GetTypeInfoCount(nullptr); }, E_INVALIDARG},
    {"GetTypeInfo(NULL)", [] { return g_probe->GetTypeInfo(0, 0, nullptr); }, E_INVALIDARG},
    {"GetTypeInfo(index 5)",
     [] {
       ITypeInfo* info = nullptr;
       return g_probe->GetTypeInfo(5, 0, &info);
     },
     DISP_E_BADINDEX},
    {"GetIDsOfNames(names NULL)",
     [] { return g_probe->GetIDsOfNames(IID_NULL, nullptr, 1, 0, g_ids); }, E_INVALIDARG},
    {"GetIDsOfNames(ids NULL)",
     [] { return g_probe->GetIDsOfNames(IID_NULL, g_echoName, 1, 0, nullptr); }, E_INVALIDARG},
    {"GetIDsOfNames(no names)",
     [] { return g_probe->GetIDsOfNames(IID_NULL, g_echoName, 0, 0, g_ids); }, E_INVALIDARG},
    {"GetIDsOfNames(name NULL)",
     [] { return g_probe->GetIDsOfNames(IID_NULL, g_nullName, 1, 0, g_ids); }, DISP_E_UNKNOWNNAME},
    {"GetIDsOfNames(riid not IID_NULL)",
     [] { return g_probe->GetIDsOfNames(IID_IDispatch, g_echoName, 1, 0, g_ids); },
     DISP_E_UNKNOWNINTERFACE},
    {"Invoke(params NULL)",
     [] { return InvokeProbe(1, IID_NULL, DISPATCH_METHOD, nullptr, nullptr, nullptr); },
     E_INVALIDARG},
    {"Invoke(args without rgvarg)",
     [] {
       // The count promises one argument but there is no array, so the count must not be trusted
       // before the pointer is checked.
       DISPPARAMS params = {nullptr, nullptr, 1, 0};
       return InvokeProbe(1, IID_NULL, DISPATCH_METHOD, &params, nullptr, nullptr);
     },
     E_INVALIDARG},
    {"Invoke(more named than args)",
     [] {
       VARIANT arg = vtest::I4(1);
       DISPID named[2] = {DISPID_PROPERTYPUT, 0};
       // Named arguments are part of the total, so 2 named out of 1 is impossible. Reading the
       // names as counted would go with a value that rgvarg does not hold.
       DISPPARAMS params = {&arg, named, 1, 2};
       return InvokeProbe(1, IID_NULL, DISPATCH_METHOD, &params, nullptr, nullptr);
     },
     E_INVALIDARG},
    {"Invoke(named without their DISPIDs)",
     [] {
       VARIANT arg = vtest::I4(1);
       // One argument is said to be named, but the array that would give its DISPID is null. A put
       // marks its value through that array, so this is the case a careless caller is likely to
       // hit.
       DISPPARAMS params = {&arg, nullptr, 1, 1};
       return InvokeProbe(1, IID_NULL, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr);
     },
     E_INVALIDARG},
    {"Invoke(riid not IID_NULL)",
     [] { return InvokeProbe(1, IID_IDispatch, DISPATCH_METHOD, &g_noArgs, nullptr, nullptr); },
     DISP_E_UNKNOWNINTERFACE},
    {"Invoke(no flags)", [] { return InvokeProbe(1, IID_NULL, 0, &g_noArgs, nullptr, nullptr); },
     DISP_E_MEMBERNOTFOUND},
    {"Invoke(unknown flags only)",
     [] { return InvokeProbe(1, IID_NULL, 0xFFF0, &g_noArgs, nullptr, nullptr); },
     DISP_E_MEMBERNOTFOUND},
    {"Invoke(unknown DISPID)",
     [] { return InvokeProbe(12345, IID_NULL, DISPATCH_METHOD, &g_noArgs, nullptr, nullptr); },
     DISP_E_MEMBERNOTFOUND},
    {"Invoke(DISPID_UNKNOWN)",
     [] {
       return InvokeProbe(DISPID_UNKNOWN, IID_NULL, DISPATCH_METHOD, &g_noArgs, nullptr, nullptr);
     },
     DISP_E_MEMBERNOTFOUND},
    {"Invoke(missing argument, no result, no argErr)",
     [] { return InvokeProbe(1, IID_NULL, DISPATCH_METHOD, &g_noArgs, nullptr, nullptr); },
     DISP_E_PARAMNOTFOUND},
    {"Invoke(argument 0x7FFF, no argErr)",
     [] {
       OneArg call(kBadVt);
       // The argument is bad and there is nowhere to report its index; the failure must come back
       // without a write through the null argErr.
       return InvokeProbe(1, IID_NULL, DISPATCH_METHOD, &call.params, nullptr, nullptr);
     },
     DISP_E_BADVARTYPE},
    {"Echo(0x7FFF)", [] { return EchoWith(kBadVt); }, DISP_E_BADVARTYPE},
    {"Echo(BYREF|EMPTY)", [] { return EchoWith(kByrefEmpty); }, DISP_E_BADVARTYPE},
    {"Echo(BYREF|NULL)", [] { return EchoWith(kByrefNull); }, DISP_E_BADVARTYPE},
    {"Echo(BYREF|I4 null)", [] { return EchoWith(VT_BYREF | VT_I4); }, DISP_E_BADVARTYPE},
    {"Echo(BYREF|VARIANT null)", [] { return EchoWith(VT_BYREF | VT_VARIANT); }, DISP_E_BADVARTYPE},
    {"Echo(null BSTR)", [] { return EchoWith(VT_BSTR); }, DISP_E_TYPEMISMATCH},
    {"Echo(BYREF|VARIANT loop)",
     [] {
       OneArg call(VT_BYREF | VT_VARIANT);
       // The argument refers to itself, as in ChangeSelfReference, but this time it arrives
       // through Invoke. The reading of arguments must also stop after one step, and must blame
       // index 0.
       call.arg.pvarVal = &call.arg;
       UINT argErr = 99;
       HRESULT hr = InvokeProbe(1, IID_NULL, DISPATCH_METHOD, &call.params, nullptr, &argErr);
       return argErr == 0 ? hr : E_UNEXPECTED;
     },
     DISP_E_BADVARTYPE},
};

/* ---- DispCall used directly, as a member's handler holds it ------------ */

/* One I4 positional argument; for puts, the value is the same VARIANT. */
static VARIANT g_callArg;
// This DISPID marks an argument as the value of a property put. g_putParams names its single
// argument with it, while g_callParams passes the same VARIANT by position.
static DISPID g_putName = DISPID_PROPERTYPUT;
static DISPPARAMS g_callParams = {&g_callArg, nullptr, 1, 0};
static DISPPARAMS g_putParams = {&g_callArg, &g_putName, 1, 1};
// These are filled in afresh by SetUp, so they are usable just in tests built on the fixture.
static DispCall g_call;
static DispCall g_put;
static DispCall g_empty; /* no DISPPARAMS, no result, no EXCEPINFO */

// ExpectArgs(2, 0) is given one argument, which is both below the minimum and above the maximum,
// so crossed limits accept nothing. The Return rows on g_empty show that a caller who wants no
// result is not an error; ReturnBstrOwned must still free the string it was handed, or it would
// leak.
const HresultRow kDispCallRows[] = {
    {"Arg(out NULL)", [] { return g_call.Arg(0, VT_I4, nullptr); }, E_INVALIDARG},
    {"ArgBstr(out NULL)", [] { return g_call.ArgBstr(0, nullptr); }, E_INVALIDARG},
    {"ArgLong(out NULL)", [] { return g_call.ArgLong(0, nullptr); }, E_INVALIDARG},
    {"ArgBool(out NULL)", [] { return g_call.ArgBool(0, nullptr); }, E_INVALIDARG},
    {"ArgDispatch(out NULL)", [] { return g_call.ArgDispatch(0, nullptr); }, E_INVALIDARG},
    {"PutValue(out NULL)", [] { return g_put.PutValue(VT_I4, nullptr); }, E_INVALIDARG},
    {"PutBstr(out NULL)", [] { return g_put.PutBstr(nullptr); }, E_INVALIDARG},
    {"PutLong(out NULL)", [] { return g_put.PutLong(nullptr); }, E_INVALIDARG},
    {"PutBool(out NULL)", [] { return g_put.PutBool(nullptr); }, E_INVALIDARG},
    {"Arg(to 0x7FFF)",
     [] {
       VARIANT v;
       // Argument 0 exists and is an I4, so the target type is the one thing refused.
       return g_call.Arg(0, kBadVt, &v);
     },
     DISP_E_BADVARTYPE},
    {"Arg(index UINT_MAX)",
     [] {
       VARIANT v;
       // The largest index there is: turning it into a place in rgvarg before comparing it with
       // the count could wrap round.
       return g_call.Arg(0xFFFFFFFFu, VT_I4, &v);
     },
     DISP_E_PARAMNOTFOUND},
    {"Arg(no DISPPARAMS)",
     [] {
       // Starts at 5 so that the 0 expected afterwards proves that ArgLong resets its output when
       // the argument is missing.
       LONG v = 5;
       HRESULT hr = g_empty.ArgLong(0, &v);
       return v == 0 ? hr : E_UNEXPECTED;
     },
     DISP_E_PARAMNOTFOUND},
    {"PutValue(no DISPPARAMS)",
     [] {
       BSTR v = nullptr;
       // The row enters through PutBstr; with no DISPPARAMS there is no value to be found, and the
       // answer is a missing parameter.
       return g_empty.PutBstr(&v);
     },
     DISP_E_PARAMNOTFOUND},
    {"PutValue(not a put)",
     [] {
       LONG v = 0;
       // g_call is a method call with no named argument. Its I4 sits in the same place a put value
       // would, but must not be taken for one.
       return g_call.PutLong(&v);
     },
     DISP_E_PARAMNOTFOUND},
    {"ExpectArgs(no DISPPARAMS, 1..2)", [] { return g_empty.ExpectArgs(1, 2); },
     DISP_E_BADPARAMCOUNT},
    {"ExpectArgs(min above max)", [] { return g_call.ExpectArgs(2, 0); }, DISP_E_BADPARAMCOUNT},
    {"HasArg(no DISPPARAMS)", [] { return g_empty.HasArg(0) ? E_UNEXPECTED : S_OK; }, S_OK},
    {"ReturnBstr(NULL, no result)", [] { return g_empty.ReturnBstr(nullptr); }, S_OK},
    {"ReturnBstrOwned(no result)", [] { return g_empty.ReturnBstrOwned(SysAllocString(u"freed")); },
     S_OK},
    {"ReturnDispatch(NULL, no result)", [] { return g_empty.ReturnDispatch(nullptr); }, S_OK},
    {"ReturnVariant(NULL)", [] { return g_empty.ReturnVariant(nullptr); }, E_INVALIDARG},
    {"ReturnVariant(0x7FFF)",
     [] {
       VARIANT result;
       VariantInit(&result);
       // A DispCall of its own, because g_empty has no result and this row needs a place where the
       // bad value would go.
       DispCall call;
       call.result = &result;
       VARIANT bad = OfType(kBadVt);
       return call.ReturnVariant(&bad);
     },
     DISP_E_BADVARTYPE},
    {"Raise(NULL texts, no EXCEPINFO)", [] { return g_empty.Raise(nullptr, nullptr, 0); },
     DISP_E_EXCEPTION},
    {"RaiseCode(NULL texts, no EXCEPINFO)", [] { return g_empty.RaiseCode(nullptr, nullptr, 0); },
     DISP_E_EXCEPTION},
    {"Raise(NULL texts)",
     [] {
       EXCEPINFO info;
       // The filler makes every field non-null beforehand, so null strings afterwards show that
       // Raise wrote them and did not merely leave them. With 0 as the last argument the scode
       // must come out as E_FAIL.
       memset(&info, 0xCD, sizeof info);
       DispCall call;
       call.excepInfo = &info;
       HRESULT hr = call.Raise(nullptr, nullptr, 0);
       bool ok =
           info.bstrSource == nullptr && info.bstrDescription == nullptr && info.scode == E_FAIL;
       return ok ? hr : E_UNEXPECTED;
     },
     DISP_E_EXCEPTION},
};

/* ---- the enumerator of CreateEnumVariant ----------------------------- */

static IEnumVARIANT* g_enum; /* over two I4 items, reset before each row */
// One place more than the enumerator has items, and empty VARIANTs at the start of each test.
static VARIANT g_items[3];

// Null for the fetched count is refused when more than one item is asked for, since the caller
// could not learn how many arrived. Asking for none is allowed even without an array.
const HresultRow kEnumRows[] = {
    {"Next(2, NULL, fetched)",
     [] {
       // Starts at 7 so that a 0 afterwards shows the count was written in spite of the failure.
       ULONG fetched = 7;
       HRESULT hr = g_enum->Next(2, nullptr, &fetched);
       return fetched == 0 ? hr : E_UNEXPECTED;
     },
     E_INVALIDARG},
    {"Next(2, items, NULL)", [] { return g_enum->Next(2, g_items, nullptr); }, E_INVALIDARG},
    {"Next(0, NULL, fetched)",
     [] {
       // Nothing is asked for, so the null array is never needed and the call succeeds, still
       // writing the count.
       ULONG fetched = 7;
       HRESULT hr = g_enum->Next(0, nullptr, &fetched);
       return fetched == 0 ? hr : E_UNEXPECTED;
     },
     S_OK},
    {"Next(UINT_MAX) stops at the end",
     [] {
       ULONG fetched = 0;
       // The count claims far more room than the 3 places of g_items, so the row depends on the
       // enumerator stopping after its 2 items. Fewer than asked for means S_FALSE.
       HRESULT hr = g_enum->Next(0xFFFFFFFFu, g_items, &fetched);
       for (VARIANT& v : g_items) VariantClear(&v);
       return fetched == 2 ? hr : E_UNEXPECTED;
     },
     S_FALSE},
    {"Skip(UINT_MAX) then Next",
     [] {
       // Adding 0xFFFFFFFF to a 32-bit position could wrap back to an item already passed. The
       // position has to stay at the end, so the Next that follows delivers nothing.
       HRESULT hr = g_enum->Skip(0xFFFFFFFFu);
       ULONG fetched = 7;
       HRESULT next = g_enum->Next(1, g_items, &fetched);
       // S_FALSE stands for all three conditions together: both calls came up short and nothing
       // was fetched.
       return hr == S_FALSE && next == S_FALSE && fetched == 0 ? S_FALSE : E_UNEXPECTED;
     },
     S_FALSE},
    {"Clone(NULL)", [] { return g_enum->Clone(nullptr); }, E_POINTER},
    {"QueryInterface(ppv NULL)", [] { return g_enum->QueryInterface(IID_IEnumVARIANT, nullptr); },
     E_POINTER},
    {"CreateEnumVariant(out NULL)", [] { return plat::CreateEnumVariant(g_items, 1, nullptr); },
     E_POINTER},
    {"CreateEnumVariant(items NULL, 2)",
     [] {
       // Starts as a non-null pointer, so null afterwards proves that the failed call reset it.
       // This is a borrowed copy without a reference, so losing it releases nothing.
       IEnumVARIANT* e = g_enum;
       HRESULT hr = plat::CreateEnumVariant(nullptr, 2, &e);
       return e == nullptr ? hr : E_UNEXPECTED;
     },
     E_INVALIDARG},
    {"CreateEnumVariant(items NULL, 0)",
     [] {
       IEnumVARIANT* e = nullptr;
       HRESULT hr = plat::CreateEnumVariant(nullptr, 0, &e);
       // An empty list is valid and yields a real enumerator, which the row has to release.
       if (e != nullptr) e->Release();
       return hr;
     },
     S_OK},
    {"CreateEnumVariant(item 0x7FFF)",
     [] {
       // The bad item comes second, after a good one: a single bad item must fail the whole call
       // and leave no half-filled enumerator behind.
       VARIANT items[2] = {vtest::I4(1), OfType(kBadVt)};
       IEnumVARIANT* e = g_enum;
       HRESULT hr = plat::CreateEnumVariant(items, 2, &e);
       return e == nullptr ? hr : E_UNEXPECTED;
     },
     DISP_E_BADVARTYPE},
};

// Gives each table the same fresh set of objects, which its lambdas reach through the globals
// above, and checks at the end that no row kept a reference.
class BadInputHresultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED is used because S_FALSE, meaning that COM was already initialized on this thread,
    // is also fine; it too needs the matching CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    g_probe = new Probe;
    g_callArg = vtest::I4(3);
    // Assigning a new DispCall drops whatever an earlier test left in it; the kind, flags and
    // arguments are then set again.
    g_call = DispCall();
    g_call.kind = g_call.flags = DISPATCH_METHOD;
    g_call.params = &g_callParams;
    g_put = DispCall();
    g_put.kind = g_put.flags = DISPATCH_PROPERTYPUT;
    g_put.params = &g_putParams;
    g_empty = DispCall();
    VARIANT items[2] = {vtest::I4(1), vtest::I4(2)};
    // The array is local to SetUp while g_enum is used until TearDown, so this relies on the
    // enumerator having its own copies of the items.
    ASSERT_EQ(plat::CreateEnumVariant(items, 2, &g_enum), S_OK);
    for (VARIANT& v : g_items) VariantInit(&v);
  }
  void TearDown() override {
    // Release returns the references left; anything but 0 means that a row took one, for instance
    // through a call expected to fail. Both objects go before CoUninitialize.
    EXPECT_EQ(g_enum->Release(), 0u);
    EXPECT_EQ(g_probe->Release(), 0u) << "a row kept a reference";
    CoUninitialize();
  }

  void RunRows(const HresultRow* rows, size_t count) {
    for (size_t i = 0; i < count; i++) {
      // Rows move the enumerator, so each starts again at the first item; after the Skip(UINT_MAX)
      // row, for example, nothing would be left. The tables that do not use it are unaffected.
      g_enum->Reset();
      // A mismatch is reported with the row's text and the loop goes on, so one run shows every
      // failing row.
      EXPECT_EQ(rows[i].call(), rows[i].want) << rows[i].what;
    }
  }
};

// std::size takes the count from the table itself, here and in the tests below, so an added row is
// run without further change.
TEST_F(BadInputHresultTest, Variants) { RunRows(kVariantRows, std::size(kVariantRows)); }

TEST_F(BadInputHresultTest, GuidsClassesAndRegistry) { RunRows(kClassRows, std::size(kClassRows)); }

TEST_F(BadInputHresultTest, DispatchObject) {
  RunRows(kDispatchObjectRows, std::size(kDispatchObjectRows));
}

// These rows call the helper without going through Invoke, so they reach argument errors that
// Invoke's own checks would stop first, such as missing DISPPARAMS.
TEST_F(BadInputHresultTest, DispCall) { RunRows(kDispCallRows, std::size(kDispCallRows)); }

TEST_F(BadInputHresultTest, EnumVariant) { RunRows(kEnumRows, std::size(kEnumRows)); }

}  // namespace
