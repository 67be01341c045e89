/*
** Types, layouts and constants of COM, OLE Automation and Win32 for the
** POSIX build, under their Windows names and with their 64-bit layouts.
** Included through platform/ole.h only.
*/
#ifndef QV_PLATFORM_WINTYPES_H
#define QV_PLATFORM_WINTYPES_H

#include "langcheck.h"
#ifdef QV_LANGUAGE_OK

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

#ifndef __cplusplus
#include <assert.h> /* static_assert */
#include <uchar.h>  /* char16_t */
/* C functions have C linkage already, so a plain extern is enough. */
#define QV_EXTERN_C extern
#else
/* Turns off C++ name mangling, so that C and C++ callers link to the same function. */
#define QV_EXTERN_C extern "C"
#endif

/* Anonymous structs are C11 but an extension in C++: marked so that
   -pedantic builds of either language accept them. */
#if defined(__GNUC__) || defined(__clang__)
#define QV_EXTENSION __extension__
#else
#define QV_EXTENSION
#endif

#define STDMETHODCALLTYPE
#define WINAPI
/* Begins the declaration of a free function: linkage and the HRESULT return type are both
   included, so only the name and parameters follow. */
#define STDAPI QV_EXTERN_C HRESULT
#define WINOLEAPI QV_EXTERN_C HRESULT
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
/* For methods that return something other than HRESULT, such as a reference count:
   STDMETHODIMP_(ULONG). */
#define STDMETHODIMP_(t) t STDMETHODCALLTYPE

/* ---- scalar types --------------------------------------------------- */
typedef int32_t HRESULT;
typedef int32_t SCODE;
/* Fixed at 32 bits because long is 64 bits wide on 64-bit POSIX systems but 32 on Windows; a plain
   long here would break the record layouts and the interlocked calls. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
/* The _PTR types follow the pointer size, unlike LONG and DWORD, which would cut off a 64-bit
   pointer. */
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
typedef float FLOAT;
typedef double DOUBLE;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
/* A pointer to its own incomplete struct, so that the compiler tells a window handle from other
   typed pointers; HANDLE is a plain void pointer. */
typedef struct HWND__* HWND;
typedef BOOL* LPBOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;

/* Wide text is UTF-16 on every platform; on POSIX wchar_t is 32 bits, so
   the layer's wide character is char16_t. */
typedef char16_t WCHAR;
typedef char16_t OLECHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
/* The same type as LPOLESTR to the compiler, which therefore cannot catch a mix-up. By COM
   convention a BSTR has its byte length stored in front of the first character and comes from the
   SysAllocString family, so an ordinary wide string must not be passed off as one. */
typedef OLECHAR* BSTR;

/* A wide literal on both platforms: OLESTR("Zoom"). */
#define OLESTR(str) u##str

/* Sixteen bits hold a VARENUM type together with its flag bits, the highest being 0x8000. */
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
/* Merely another name for double: overloads cannot tell the two apart, only the tag VT_DATE or
   VT_R8 can. */
typedef double DATE;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef DWORD LCID;
typedef WORD LANGID;

/* A generic function pointer; cast it back to the function's real signature before calling. */
typedef INT_PTR (*FARPROC)(void);

#define TRUE 1
#define FALSE 0
/* All 16 bits set, so -1 and not 1. A VARIANT_BOOL holding TRUE does not compare equal to
   VARIANT_TRUE; testing against VARIANT_FALSE works for either. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* ---- records -------------------------------------------------------- */
typedef struct GUID {
  /* The first three fields are integers in the machine's byte order and Data4 is plain bytes. The
     sizes 4 + 2 + 2 + 8 leave no padding, which the bytewise comparison below depends on. */
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
#ifdef __cplusplus
/* References in C++ and pointers in C are passed alike, so one function serves both languages; a C
   caller writes &iid where C++ writes iid. */
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  /* Comparing raw bytes is exact because GUID has no padding whose content could differ. */
  return __builtin_memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

/* A currency amount is a 64-bit integer scaled by 10,000: 1.5 is held as int64 = 15000. */
typedef union CY {
  QV_EXTENSION struct {
    /* The low half is unsigned and comes first, which matches int64 on a little-endian machine.
       For -1, Lo is 0xFFFFFFFF and Hi is -1. */
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
} CY;

/* The value is the unsigned 96-bit integer made of Hi32 and Lo64, divided by ten to the power of
   scale, with the sign kept apart. For -1.23, Lo64 is 123, Hi32 is 0, scale is 2 and sign is
   DECIMAL_NEG. */
typedef struct DECIMAL {
  /* Shares its place with vt when the DECIMAL sits in a VARIANT, so storing a whole DECIMAL there
     overwrites the tag. */
  USHORT wReserved;
  QV_EXTENSION union {
    QV_EXTENSION struct {
      BYTE scale;
      BYTE sign;
    };
    /* Sets or reads both bytes at once. On a little-endian machine scale is the low byte: 0x8002
       means scale 2, negative. */
    USHORT signscale;
  };
  ULONG Hi32;
  QV_EXTENSION union {
    QV_EXTENSION struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
} DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)

/* One 64-bit count split in two: the value is high * 2^32 + low. The struct is aligned for DWORD
   only, so combine the halves with a shift instead of reading it through a 64-bit pointer. */
typedef struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;
typedef FILETIME* LPFILETIME;

typedef struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  /* Not part of the date proper: the weekday counts from 0 for Sunday, while wMonth and wDay count
     from 1. */
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME;
typedef SYSTEMTIME* LPSYSTEMTIME;

/* Incomplete types are enough here because the records below hold only pointers to these
   interfaces. */
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct ITypeInfo ITypeInfo;
typedef struct IRecordInfo IRecordInfo;
/* Named ahead of its definition because a VARIANT can hold a pointer to another VARIANT. */
typedef struct VARIANT VARIANT;

struct VARIANT {
  QV_EXTENSION union {
    QV_EXTENSION struct {
      /* Tells which member of the union below is valid. Nothing enforces it: whoever writes a
         value must set the matching tag, and whoever reads one must check it first. */
      VARTYPE vt;
      /* Three words that bring the value to offset 8. They are not spare room: when decVal is in
         use, the scale, the sign and Hi32 lie in these bytes. */
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      QV_EXTENSION union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        /* Only two of the eight value bytes belong to this member; after writing it, the rest
           still hold whatever was there before, so do not read it through lVal. */
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        DECIMAL* pdecVal;
        VARIANT* pvarVal;
        /* Any VT_BYREF pointer seen as an untyped address, for code that handles the pointer
           without regard to its type. */
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        QV_EXTENSION struct {
          /* These two pointers are the widest value: 8 bytes of header plus 16 make 24 on a 64-bit
             build. */
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    /* Covers the whole record from offset 0, tag included, since 16 bytes do not fit behind the
       header. Store the DECIMAL first and set vt to VT_DECIMAL afterwards. */
    DECIMAL decVal;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

/* Accessors of a VARIANT* X, as oleauto.h names them: V_VT(X), the value
   of each type (V_I4(X)), the pointer of each VT_BYREF type (V_I4REF(X)). */
#define V_UNION(X, Y) ((X)->Y)
/* The full tag with its flag bits: a LONG passed by reference has 0x4003, which is not equal to
   VT_I4. The accessors below expand to the member itself, so they can be assigned to, and they do
   not look at the tag. */
#define V_VT(X) ((X)->vt)
/* Yields the flag bit itself, 0x4000 when set, so test it for nonzero and do not compare it with
   TRUE. */
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_ISVECTOR(X) (V_VT(X) & VT_VECTOR)
#define V_NONE(X) V_I2(X)
#define V_BYREF(X) V_UNION(X, byref)
#define V_I1(X) V_UNION(X, cVal)
#define V_I1REF(X) V_UNION(X, pcVal)
#define V_UI1(X) V_UNION(X, bVal)
#define V_UI1REF(X) V_UNION(X, pbVal)
#define V_I2(X) V_UNION(X, iVal)
#define V_I2REF(X) V_UNION(X, piVal)
#define V_UI2(X) V_UNION(X, uiVal)
#define V_UI2REF(X) V_UNION(X, puiVal)
#define V_I4(X) V_UNION(X, lVal)
#define V_I4REF(X) V_UNION(X, plVal)
#define V_UI4(X) V_UNION(X, ulVal)
#define V_UI4REF(X) V_UNION(X, pulVal)
#define V_I8(X) V_UNION(X, llVal)
#define V_I8REF(X) V_UNION(X, pllVal)
#define V_UI8(X) V_UNION(X, ullVal)
#define V_UI8REF(X) V_UNION(X, pullVal)
#define V_INT(X) V_UNION(X, intVal)
#define V_INTREF(X) V_UNION(X, pintVal)
#define V_UINT(X) V_UNION(X, uintVal)
#define V_UINTREF(X) V_UNION(X, puintVal)
/* Pointer-sized integers use the 64-bit members, in line with the 64-bit layout. */
#define V_INT_PTR(X) V_UNION(X, llVal)
#define V_UINT_PTR(X) V_UNION(X, ullVal)
#define V_R4(X) V_UNION(X, fltVal)
#define V_R4REF(X) V_UNION(X, pfltVal)
#define V_R8(X) V_UNION(X, dblVal)
#define V_R8REF(X) V_UNION(X, pdblVal)
#define V_CY(X) V_UNION(X, cyVal)
#define V_CYREF(X) V_UNION(X, pcyVal)
#define V_DATE(X) V_UNION(X, date)
#define V_DATEREF(X) V_UNION(X, pdate)
#define V_BSTR(X) V_UNION(X, bstrVal)
#define V_BSTRREF(X) V_UNION(X, pbstrVal)
#define V_BOOL(X) V_UNION(X, boolVal)
#define V_BOOLREF(X) V_UNION(X, pboolVal)
#define V_ERROR(X) V_UNION(X, scode)
#define V_ERRORREF(X) V_UNION(X, pscode)
#define V_UNKNOWN(X) V_UNION(X, punkVal)
#define V_UNKNOWNREF(X) V_UNION(X, ppunkVal)
#define V_DISPATCH(X) V_UNION(X, pdispVal)
#define V_DISPATCHREF(X) V_UNION(X, ppdispVal)
#define V_VARIANTREF(X) V_UNION(X, pvarVal)
#define V_DECIMAL(X) ((X)->decVal)
#define V_DECIMALREF(X) V_UNION(X, pdecVal)
#define V_RECORD(X) V_UNION(X, pvRecord)
#define V_RECORDINFO(X) V_UNION(X, pRecInfo)

typedef struct EXCEPINFO EXCEPINFO;
/* Takes a pointer to the record that contains it, which is why EXCEPINFO is named before it is
   defined. */
typedef HRESULT(STDMETHODCALLTYPE* LPFNDEFERREDFILLIN)(EXCEPINFO*);
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  /* The three strings are BSTRs that, by the IDispatch convention, the caller of Invoke must free. */
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  /* When not null, the callee has put off filling in the strings, and the caller must call this
     with the record before reading them. */
  LPFNDEFERREDFILLIN pfnDeferredFillIn;
  SCODE scode;
};
typedef EXCEPINFO* LPEXCEPINFO;

typedef struct DISPPARAMS {
  /* Arguments are stored in reverse: for f(1, 2, 3) rgvarg[0] holds 3 and rgvarg[2] holds 1. */
  VARIANTARG* rgvarg;
  /* Belongs to the first cNamedArgs entries of rgvarg. A property put passes the new value in
     rgvarg[0] and names it DISPID_PROPERTYPUT. */
  DISPID* rgdispidNamedArgs;
  /* Counts all arguments, the named ones included, so the positional ones number cArgs -
     cNamedArgs. */
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct COAUTHINFO COAUTHINFO;
typedef struct COSERVERINFO {
  DWORD dwReserved1;
  LPWSTR pwszName;
  COAUTHINFO* pAuthInfo;
  DWORD dwReserved2;
} COSERVERINFO;

typedef struct BIND_OPTS {
  /* The caller stores the size of the struct here before passing it, which is how COM tells this
     form from longer ones. */
  DWORD cbStruct;
  DWORD grfFlags;
  DWORD grfMode;
  DWORD dwTickCountDeadline;
} BIND_OPTS;

/* Layouts as on 64-bit Windows. */
static_assert(sizeof(OLECHAR) == 2, "OLECHAR is a UTF-16 code unit");
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
static_assert(sizeof(VARIANT_BOOL) == 2 && sizeof(BOOL) == 4, "bool widths");
static_assert(sizeof(DECIMAL) == 16, "DECIMAL is 16 bytes");
static_assert(sizeof(CY) == 8, "CY is 8 bytes");
static_assert(sizeof(FILETIME) == 8, "FILETIME is 8 bytes");
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes");
/* Checked only where pointers have 8 bytes; elsewhere the first half is true and the size is left
   open. The other conditional checks below work the same way. */
static_assert(sizeof(void*) != 8 || sizeof(VARIANT) == 24, "VARIANT is 24 bytes on 64-bit");
static_assert(offsetof(VARIANT, vt) == 0, "vt comes first");
static_assert(offsetof(VARIANT, lVal) == 8, "the value follows the reserved words");
static_assert(offsetof(VARIANT, decVal) == 0, "DECIMAL overlays the VARIANT");
static_assert(offsetof(DECIMAL, wReserved) == 0, "DECIMAL's reserved word sits where vt is");
/* With alignment: 4 bytes of words padded to 8, three strings to 32, the help context padded to
   40, two pointers to 56, then scode padded to 64. */
static_assert(sizeof(void*) != 8 || sizeof(EXCEPINFO) == 64, "EXCEPINFO layout");
static_assert(sizeof(void*) != 8 || sizeof(DISPPARAMS) == 24, "DISPPARAMS layout");
static_assert(sizeof(void*) != 8 || sizeof(COSERVERINFO) == 32, "COSERVERINFO layout");

/* ---- VARTYPE -------------------------------------------------------- */
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  /* The value is an SCODE. Automation marks an omitted optional argument with this type and
     DISP_E_PARAMNOTFOUND. */
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  /* Continues at 16; the value 15 is not assigned, so the numbers cannot index a table without a
     gap. */
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  /* From here on the values are flags added to a base type, except for the mask at the end: an
     array of strings is VT_ARRAY | VT_BSTR, or 0x2008. */
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  /* Removes the flags and leaves the base type: 0x4003 & 0x0fff is 3, VT_I4. */
  VT_TYPEMASK = 0x0fff
};

/* ---- flags ---------------------------------------------------------- */
#define DISPATCH_METHOD 0x1
/* The bits may be combined: a caller that cannot tell a call from a property read passes
   DISPATCH_METHOD | DISPATCH_PROPERTYGET, or 3, so test for single bits and not for equality. */
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISPID_UNKNOWN (-1)
/* The default member, used when an object is itself treated as a value. The negative ids around it
   have fixed meanings and must not be given to ordinary members. */
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)

enum CLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  /* Adds up to 0x17, while CLSCTX_SERVER below is 0x15: the same set without the in-process
     handler. */
  CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
               CLSCTX_REMOTE_SERVER,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER
};

#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10

#define VARIANT_CALENDAR_THAI 0x20
#define VARIANT_CALENDAR_GREGORIAN 0x40
#define VARIANT_USE_NLS 0x80

/* Flags of the Var*FromDate / VarDateFromStr family. VariantChangeType(Ex)
   takes the VARIANT_* flags above, where these bits mean NOVALUEPROP and
   ALPHABOOL: there, as in oleaut32, they do not cut the date or the time
   off a date text. */
#define VAR_TIMEVALUEONLY ((DWORD)0x00000001)
#define VAR_DATEVALUEONLY ((DWORD)0x00000002)
#define VAR_VALIDDATE ((DWORD)0x00000004)
#define VAR_CALENDAR_HIJRI ((DWORD)0x00000008)
#define VAR_LOCALBOOL ((DWORD)0x00000010)
#define VAR_FORMAT_NOSUBSTITUTE ((DWORD)0x00000020)
#define VAR_FOURDIGITYEARS ((DWORD)0x00000040)

/* ---- locales -------------------------------------------------------- */
/* An LCID is a language id (low 16 bits: primary language in bits 0-9,
   sublanguage in 10-15) and a sort id (bits 16-19). */
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
/* Undoes MAKELANGID: 0x0416 gives the primary language 0x16 here and the sublanguage 1 from
   SUBLANGID. */
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
/* The inner casts to WORD cut both parts to 16 bits, so a stray high bit in one cannot run into
   the other. */
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
/* The cast alone drops the sort id in the upper half. */
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define SORTIDFROMLCID(lcid) ((WORD)((((DWORD)(lcid)) >> 16) & 0xf))
#define SORT_DEFAULT 0x0

#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FRENCH 0x0c
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11
#define LANG_DUTCH 0x13
#define LANG_PORTUGUESE 0x16
#define SUBLANG_NEUTRAL 0x00
/* Sublanguage numbers repeat from language to language (1 is US English, but also German of
   Germany), so they mean something only together with their primary language. */
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define SUBLANG_GERMAN 0x01
#define SUBLANG_FRENCH 0x01
#define SUBLANG_SPANISH 0x01
#define SUBLANG_SPANISH_MODERN 0x03
#define SUBLANG_ITALIAN 0x01
#define SUBLANG_DUTCH 0x01
#define SUBLANG_PORTUGUESE_BRAZILIAN 0x01
#define SUBLANG_JAPANESE_JAPAN 0x01
/* Works out to 0x0400, and the system default to 0x0800. These are placeholders for a locale to be
   looked up, not locales in themselves. */
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)

#define LOCALE_NEUTRAL MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), SORT_DEFAULT)
#define LOCALE_USER_DEFAULT MAKELCID(LANG_USER_DEFAULT, SORT_DEFAULT)
#define LOCALE_SYSTEM_DEFAULT MAKELCID(LANG_SYSTEM_DEFAULT, SORT_DEFAULT)
/* The language id 0x007F with the default sort, so the whole LCID is 0x007F. */
#define LOCALE_INVARIANT MAKELCID(MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL), SORT_DEFAULT)

/*
** The user's, the system's and the thread's locale: the locale of the
** environment (LC_ALL, else LC_MESSAGES, else LANG, such as "de_DE.UTF-8")
** when it is one of the locales the coercions know, else en-US (0x0409).
** Those locales are listed in the README.
*/
QV_EXTERN_C LCID GetUserDefaultLCID(void);
QV_EXTERN_C LCID GetSystemDefaultLCID(void);
QV_EXTERN_C LCID GetThreadLocale(void);

/* ---- CoInitializeEx and IPersistFile::Load modes --------------------- */
#define COINIT_APARTMENTTHREADED 0x2
/* Zero, so it cannot be tested with &; it is the absence of COINIT_APARTMENTTHREADED. */
#define COINIT_MULTITHREADED 0x0
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define STGM_DIRECT 0x00000000L
/* Zero, like STGM_DIRECT: reading is what remains when neither the write nor the read-write bit is
   present. */
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
/* The sharing modes are numbers in one field and not separate bits: 0x30 contains both 0x10 and
   0x20. Mask with 0x70 and compare the result. */
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L

#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
/* A mask for the low byte of the flags, which carries a line width and no flag bits. */
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008

/* All bits set rather than 0, because 0 is a valid index, the first one TlsAlloc tries. */
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)

#define MB_OK 0x00000000L
#define MB_ICONERROR 0x00000010L
/* The same value as MB_ICONERROR, so the two cannot be distinguished in a switch. */
#define MB_ICONHAND 0x00000010L
#define MB_SETFOREGROUND 0x00010000L
#define IDOK 1

/* ---- HRESULTs ------------------------------------------------------- */
#define _HRESULT_TYPEDEF_(x) ((HRESULT)(x))
/* The top bit marks failure, so the sign decides. S_FALSE (1) also counts as success, and a
   comparison with S_OK is a different test. */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define IS_ERROR(hr) ((unsigned long)(hr) >> 31 == SEVERITY_ERROR)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
/* For 0x80070005 the facility is 7 and HRESULT_CODE gives 5. The mask also removes the sign bits
   that the right shift brings in. */
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
/* Shifts are done on unsigned values, since moving a 1 into the sign bit of a signed int would
   overflow. Severity 1, facility 7 and code 5 give 0x80070005. */
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((unsigned long)(sev) << 31) | ((unsigned long)(fac) << 16) | ((unsigned long)(code))))
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_STORAGE 3
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
/* Zero stays S_OK, and a value already negative, that is an HRESULT failure, passes unchanged. A
   positive code is wrapped: 2 becomes 0x80070002. The argument is expanded more than once, so it
   must have no side effects. */
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000)))

#define S_OK _HRESULT_TYPEDEF_(0)
#define S_FALSE _HRESULT_TYPEDEF_(1)
#define NOERROR 0
#define E_UNEXPECTED _HRESULT_TYPEDEF_(0x8000FFFFL)
#define E_NOTIMPL _HRESULT_TYPEDEF_(0x80004001L)
#define E_NOINTERFACE _HRESULT_TYPEDEF_(0x80004002L)
#define E_POINTER _HRESULT_TYPEDEF_(0x80004003L)
#define E_ABORT _HRESULT_TYPEDEF_(0x80004004L)
#define E_FAIL _HRESULT_TYPEDEF_(0x80004005L)
/* This and the next three are wrapped Win32 errors: 5, 6, 14 (0x0E) and 87 (0x57), the same values
   HRESULT_FROM_WIN32 gives for those codes. */
#define E_ACCESSDENIED _HRESULT_TYPEDEF_(0x80070005L)
#define E_HANDLE _HRESULT_TYPEDEF_(0x80070006L)
#define E_OUTOFMEMORY _HRESULT_TYPEDEF_(0x8007000EL)
#define E_INVALIDARG _HRESULT_TYPEDEF_(0x80070057L)

#define DISP_E_UNKNOWNINTERFACE _HRESULT_TYPEDEF_(0x80020001L)
#define DISP_E_MEMBERNOTFOUND _HRESULT_TYPEDEF_(0x80020003L)
#define DISP_E_PARAMNOTFOUND _HRESULT_TYPEDEF_(0x80020004L)
#define DISP_E_TYPEMISMATCH _HRESULT_TYPEDEF_(0x80020005L)
#define DISP_E_UNKNOWNNAME _HRESULT_TYPEDEF_(0x80020006L)
#define DISP_E_NONAMEDARGS _HRESULT_TYPEDEF_(0x80020007L)
#define DISP_E_BADVARTYPE _HRESULT_TYPEDEF_(0x80020008L)
#define DISP_E_EXCEPTION _HRESULT_TYPEDEF_(0x80020009L)
#define DISP_E_OVERFLOW _HRESULT_TYPEDEF_(0x8002000AL)
#define DISP_E_BADINDEX _HRESULT_TYPEDEF_(0x8002000BL)
#define DISP_E_UNKNOWNLCID _HRESULT_TYPEDEF_(0x8002000CL)
#define DISP_E_ARRAYISLOCKED _HRESULT_TYPEDEF_(0x8002000DL)
#define DISP_E_BADPARAMCOUNT _HRESULT_TYPEDEF_(0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL _HRESULT_TYPEDEF_(0x8002000FL)
#define DISP_E_BADCALLEE _HRESULT_TYPEDEF_(0x80020010L)
#define DISP_E_NOTACOLLECTION _HRESULT_TYPEDEF_(0x80020011L)
#define DISP_E_DIVBYZERO _HRESULT_TYPEDEF_(0x80020012L)

#define CLASS_E_NOAGGREGATION _HRESULT_TYPEDEF_(0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE _HRESULT_TYPEDEF_(0x80040111L)
#define REGDB_E_CLASSNOTREG _HRESULT_TYPEDEF_(0x80040154L)
#define MK_E_UNAVAILABLE _HRESULT_TYPEDEF_(0x800401E3L)
#define MK_E_SYNTAX _HRESULT_TYPEDEF_(0x800401E4L)
#define MK_E_CANTOPENFILE _HRESULT_TYPEDEF_(0x800401EAL)
#define MK_E_INVALIDEXTENSION _HRESULT_TYPEDEF_(0x800401E6L)
#define CO_E_NOTINITIALIZED _HRESULT_TYPEDEF_(0x800401F0L)
#define CO_E_CLASSSTRING _HRESULT_TYPEDEF_(0x800401F3L)
#define CO_E_SERVER_EXEC_FAILURE _HRESULT_TYPEDEF_(0x80080005L)
#define RPC_E_CHANGED_MODE _HRESULT_TYPEDEF_(0x80010106L)
/* The storage codes carry the matching Win32 numbers 2, 3 and 5 but under facility 3, so they do
   not equal HRESULT_FROM_WIN32 of the same error. */
#define STG_E_FILENOTFOUND _HRESULT_TYPEDEF_(0x80030002L)
#define STG_E_PATHNOTFOUND _HRESULT_TYPEDEF_(0x80030003L)
#define STG_E_ACCESSDENIED _HRESULT_TYPEDEF_(0x80030005L)

/* ---- Win32 error codes (GetLastError) ------------------------------- */
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
/* Win32 errors are positive numbers. Returned directly as an HRESULT, any of them would pass
   SUCCEEDED, so convert with HRESULT_FROM_WIN32 first. */
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
/* Distinct from ERROR_OUTOFMEMORY: only code 14 converts to E_OUTOFMEMORY, while 8 becomes
   0x80070008. */
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define RPC_S_SERVER_UNAVAILABLE 1722L

#endif /* QV_LANGUAGE_OK */
#endif /* QV_PLATFORM_WINTYPES_H */
