/*
** Fuzz target: any call string through the call engine (dhCallMethod,
** dhPutValue, dhPutRef, dhInvoke, dhGetValue) against a permissive object.
*/
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "autocall/autocall.h"
#include "platform/testhooks.h"
#include "support/permissive.h"

/*
** How the arguments stay well typed. Each specifier takes its argument with
** va_arg of its own type; a va_list of mixed types cannot be built at run
** time, and reading an argument as another type is undefined. So an input
** picks one argument class (header byte 0): one C type and the letters
** that read exactly that type. Behind every '%', a letter that takes an
** argument but is not of the class is rewritten to the class's first
** letter, and the call passes kArgCount arguments of the class's type.
** Counting every '%' followed by an argument letter bounds what any parse
** can take (segments are only ever cut at a '.', which is no letter);
** letters beyond kArgCount are rewritten to 'm', which takes nothing.
** Everything else - 'm', unknown letters, "%%", a '%' at the end, dots,
** names - stays as the fuzzer wrote it.
**
** Input layout:
**   byte 0  argument class (modulo the table below)
**   byte 1  bits 0-2 operation, bit 3 text as UTF-16LE (else bytes widened),
**           bit 4 wideT (%T as %S), bit 5 fail the Nth layer allocation
**   byte 2  dhInvoke: invocation type (low 4 bits), result type (high 4);
**           dhGetValue: the result specifier
**   byte 3  N of the failing allocation; the size of the render buffers
**   then    the call string up to a NUL (at most kMaxText characters),
**           then the bytes the argument values are made from.
*/

namespace {

enum { kArgCount = 32, kMaxText = 600, kHeader = 4 };

const char kArgumentLetters[] = "dupbeDsSTBoOvWft";

enum Kind {
  kInt,
  kUnsigned,
  kIntptr,
  kDouble,
  kAnsi,
  kWide,
  kBstr,
  kDispatch,
  kUnknown,
  kVariant,
  kSystemTime,
  kFileTime,
  kTimeT,
  kKinds
};

/* Letters of each class; T joins kAnsi or kWide as wideT says. */
const char* const kClassLetters[kKinds] = {"db", "u", "p", "eD", "s", "S", "B",
                                           "o",  "O", "v", "W",  "f", "t"};

const VARTYPE kResultTypes[16] = {VT_EMPTY, VT_I4,   VT_BSTR, VT_DISPATCH, VT_BOOL,    VT_R8,
                                  VT_DATE,  VT_UI1,  VT_I8,   VT_CY,       VT_DECIMAL, VT_UNKNOWN,
                                  VT_ERROR, VT_NULL, VT_I2,   VT_VARIANT};

const char16_t* const kResultSpecs[] = {u"%B", u"%S", u"%T", u"%s", u"%d", u"%p", u"%u", u"%b",
                                        u"%e", u"%D", u"%W", u"%f", u"%t", u"%o", u"%O", u"%v",
                                        u"d",  u"%m", u"%%", u"%",  u"",   u"%dx"};

/* The bytes behind the call string, read as argument values. */
struct Values {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<std::string> pieces; /* split at NUL bytes */

  /* Eight bytes for argument k, read cyclically; 0 without value bytes. */
  uint64_t Word(size_t k) const {
    uint64_t w = 0;
    for (size_t i = 0; i < 8 && size != 0; i++) w |= uint64_t(data[(k * 8 + i) % size]) << (8 * i);
    return w;
  }
  /* Text for argument k; null for a piece that is the single byte 0x01. */
  const std::string* Piece(size_t k) const {
    const std::string& p = pieces[k % pieces.size()];
    return p == "\x01" ? nullptr : &p;
  }
};

/* Everything the arguments point to; it outlives the call. */
struct Arguments {
  int ints[kArgCount];
  unsigned uints[kArgCount];
  intptr_t intptrs[kArgCount];
  double doubles[kArgCount];
  time_t times[kArgCount];
  const char* ansi[kArgCount];
  const OLECHAR* wide[kArgCount];
  BSTR bstrs[kArgCount];
  IDispatch* dispatch[kArgCount];
  IUnknown* unknown[kArgCount];
  const VARIANT* variants[kArgCount];
  const SYSTEMTIME* systemTimes[kArgCount];
  const FILETIME* fileTimes[kArgCount];

  std::u16string wideText[kArgCount];
  VARIANT variantStore[kArgCount];
  VARIANT innerStore[kArgCount]; /* what VT_BYREF|VT_VARIANT points to */
  LONG longStore[kArgCount];
  BSTR bstrStore[kArgCount]; /* what VT_BYREF|VT_BSTR points to */
  SYSTEMTIME systemTimeStore[kArgCount];
  FILETIME fileTimeStore[kArgCount];
  std::vector<BSTR> owned; /* freed after the call */
};

std::u16string WidenPairs(const std::string& bytes) {
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  }
  return out;
}

BSTR OwnedBstr(Arguments* a, const std::u16string& text) {
  BSTR b = SysAllocStringLen(text.data(), UINT(text.size()));
  if (b != nullptr) a->owned.push_back(b);
  return b;
}

/* A scalar (or by-reference) VARIANT for argument k; all it points to is
   kept in a, and nothing in it is owned by the VARIANT itself. */
void MakeVariant(Arguments* a, const Values& v, size_t k, IDispatch* object) {
  uint64_t w = v.Word(k), w2 = v.Word(k + 1);
  VARIANT* out = &a->variantStore[k];
  VariantInit(out);
  static const VARTYPE kTypes[] = {VT_EMPTY,
                                   VT_NULL,
                                   VT_I2,
                                   VT_I4,
                                   VT_R4,
                                   VT_R8,
                                   VT_CY,
                                   VT_DATE,
                                   VT_BSTR,
                                   VT_BOOL,
                                   VT_ERROR,
                                   VT_I1,
                                   VT_UI1,
                                   VT_UI2,
                                   VT_UI4,
                                   VT_I8,
                                   VT_UI8,
                                   VT_INT,
                                   VT_UINT,
                                   VT_DECIMAL,
                                   VT_DISPATCH,
                                   VT_BYREF | VT_I4,
                                   VT_BYREF | VT_BSTR,
                                   VT_BYREF | VT_VARIANT};
  VARTYPE vt = kTypes[(w & 0xFF) % (sizeof kTypes / sizeof kTypes[0])];
  const std::string* piece = v.Piece(k);
  std::u16string text = piece != nullptr ? WidenPairs(*piece) : u"";
  if (vt == VT_DECIMAL) {
    memcpy(&out->decVal, &w2, sizeof w2);
    memcpy(reinterpret_cast<char*>(&out->decVal) + 8, &w, sizeof w);
  } else {
    out->ullVal = w2;
  }
  switch (vt) {
    case VT_R4: {
      uint32_t bits = uint32_t(w2);
      memcpy(&out->fltVal, &bits, sizeof bits);
      break;
    }
    case VT_BSTR:
      out->bstrVal = OwnedBstr(a, text);
      break;
    case VT_DISPATCH:
      out->pdispVal = (w2 & 1) ? nullptr : object;
      break;
    case VT_BYREF | VT_I4:
      a->longStore[k] = LONG(w2);
      out->plVal = &a->longStore[k];
      break;
    case VT_BYREF | VT_BSTR:
      a->bstrStore[k] = OwnedBstr(a, text);
      out->pbstrVal = &a->bstrStore[k];
      break;
    case VT_BYREF | VT_VARIANT:
      VariantInit(&a->innerStore[k]);
      a->innerStore[k].vt = VT_I4;
      a->innerStore[k].lVal = LONG(w2);
      out->pvarVal = &a->innerStore[k];
      break;
    default:
      break;
  }
  out->vt = vt;
}

/* Fills every argument of the class kind from the value bytes. */
void MakeArguments(Kind kind, const Values& v, IDispatch* object, Arguments* a) {
  for (size_t k = 0; k < kArgCount; k++) {
    uint64_t w = v.Word(k);
    const std::string* piece = v.Piece(k);
    switch (kind) {
      case kInt:
        a->ints[k] = int(uint32_t(w));
        break;
      case kUnsigned:
        a->uints[k] = unsigned(w);
        break;
      case kIntptr:
        a->intptrs[k] = intptr_t(w);
        break;
      case kDouble:
        memcpy(&a->doubles[k], &w, sizeof w);
        break;
      case kTimeT:
        a->times[k] = time_t(int64_t(w));
        break;
      case kAnsi:
        a->ansi[k] = piece != nullptr ? piece->c_str() : nullptr;
        break;
      case kWide:
        a->wideText[k] = piece != nullptr ? WidenPairs(*piece) : u"";
        a->wide[k] = piece != nullptr ? a->wideText[k].c_str() : nullptr;
        break;
      case kBstr:
        a->bstrs[k] = piece != nullptr ? OwnedBstr(a, WidenPairs(*piece)) : nullptr;
        break;
      case kDispatch:
        a->dispatch[k] = (w & 1) ? nullptr : object;
        break;
      case kUnknown:
        a->unknown[k] = (w & 1) ? nullptr : static_cast<IUnknown*>(object);
        break;
      case kVariant:
        MakeVariant(a, v, k, object);
        a->variants[k] = (w >> 60) == 0xF ? nullptr : &a->variantStore[k];
        break;
      case kSystemTime: {
        uint64_t w2 = v.Word(k + 1);
        memcpy(&a->systemTimeStore[k], &w, 8);
        memcpy(reinterpret_cast<char*>(&a->systemTimeStore[k]) + 8, &w2, 8);
        a->systemTimes[k] = &a->systemTimeStore[k];
        break;
      }
      case kFileTime:
        a->fileTimeStore[k].dwLowDateTime = DWORD(w);
        a->fileTimeStore[k].dwHighDateTime = DWORD(w >> 32);
        a->fileTimes[k] = &a->fileTimeStore[k];
        break;
      default:
        break;
    }
  }
}

/*
** Rewrites the letters behind '%' as the comment at the top says, so that
** every argument the parse takes is of the class's type and there are at
** most kArgCount of them.
*/
void ConfineSpecifiers(std::u16string* text, const char* letters) {
  size_t taken = 0;
  for (size_t i = 0; i + 1 < text->size(); i++) {
    char16_t c = (*text)[i + 1];
    if ((*text)[i] != u'%' || c == 0 || c > 0x7F || strchr(kArgumentLetters, int(c)) == nullptr) {
      continue;
    }
    if (taken == kArgCount) {
      (*text)[i + 1] = u'm';
    } else {
      if (strchr(letters, int(c)) == nullptr) (*text)[i + 1] = char16_t(letters[0]);
      taken++;
    }
  }
}

#define QV_ARGS(a)                                                                               \
  a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], \
      a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27], \
      a[28], a[29], a[30], a[31]

/* One call of the operation op with the kArgCount arguments in a. */
template <typename T>
HRESULT Call(int op, uint8_t selector, IDispatch* object, const OLECHAR* text, const T* a,
             VARIANT* result, void* value) {
  switch (op) {
    case 0:
      return dhCallMethod(object, text, QV_ARGS(a));
    case 1:
      return dhPutValue(object, text, QV_ARGS(a));
    case 2:
      return dhPutRef(object, text, QV_ARGS(a));
    case 3: {
      int type = (selector & 0xF) != 0 ? (selector & 0xF) : DISPATCH_METHOD;
      return dhInvoke(type, kResultTypes[selector >> 4], result, object, text, QV_ARGS(a));
    }
    default: {
      size_t n = sizeof kResultSpecs / sizeof kResultSpecs[0];
      return dhGetValue(kResultSpecs[selector % n], value, object, text, QV_ARGS(a));
    }
  }
}

HRESULT CallWithClass(Kind kind, int op, uint8_t selector, IDispatch* object, const OLECHAR* text,
                      const Arguments& a, VARIANT* result, void* value) {
  switch (kind) {
    case kInt:
      return Call(op, selector, object, text, a.ints, result, value);
    case kUnsigned:
      return Call(op, selector, object, text, a.uints, result, value);
    case kIntptr:
      return Call(op, selector, object, text, a.intptrs, result, value);
    case kDouble:
      return Call(op, selector, object, text, a.doubles, result, value);
    case kAnsi:
      return Call(op, selector, object, text, a.ansi, result, value);
    case kWide:
      return Call(op, selector, object, text, a.wide, result, value);
    case kBstr:
      return Call(op, selector, object, text, a.bstrs, result, value);
    case kDispatch:
      return Call(op, selector, object, text, a.dispatch, result, value);
    case kUnknown:
      return Call(op, selector, object, text, a.unknown, result, value);
    case kVariant:
      return Call(op, selector, object, text, a.variants, result, value);
    case kSystemTime:
      return Call(op, selector, object, text, a.systemTimes, result, value);
    case kFileTime:
      return Call(op, selector, object, text, a.fileTimes, result, value);
    default:
      return Call(op, selector, object, text, a.times, result, value);
  }
}

/* Frees what dhGetValue stored for its result specifier. */
void FreeValue(const char16_t* result_spec, void* value) {
  char16_t letter = result_spec[0] == u'%' ? result_spec[1] : result_spec[0];
  switch (letter) {
    case u'B':
    case u'S':
    case u'T':
    case u's':
      SysFreeString(*static_cast<BSTR*>(value));
      break;
    case u'o':
    case u'O':
      if (*static_cast<IUnknown**>(value) != nullptr) (*static_cast<IUnknown**>(value))->Release();
      break;
    case u'v':
      VariantClear(static_cast<VARIANT*>(value));
      break;
    default:
      break;
  }
}

/* Renders the thread's error record into buffers of the input's size, so
   that every cut of the rendering is reached. */
void RenderError(uint8_t size) {
  OLECHAR wide[300];
  char narrow[300];
  dhFormatErrorW(nullptr, wide, size, (size & 1) != 0);
  dhFormatErrorA(nullptr, narrow, size, (size & 2) != 0);
  dhClearErrorRecord();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  Kind kind = Kind(data[0] % kKinds);
  uint8_t mode = data[1], selector = data[2], number = data[3];
  int op = mode & 7;
  bool utf16 = (mode & 8) != 0, wideT = (mode & 16) != 0, failAlloc = (mode & 32) != 0;
  data += kHeader;
  size -= kHeader;

  std::u16string text;
  size_t used = 0;
  if (utf16) {
    for (; used + 1 < size; used += 2) {
      char16_t c = char16_t(data[used] | (data[used + 1] << 8));
      if (c == 0) break;
      if (text.size() < kMaxText) text.push_back(c);
    }
    used += 2;
  } else {
    for (; used < size && data[used] != 0; used++) {
      if (text.size() < kMaxText) text.push_back(char16_t(data[used]));
    }
    used += 1;
  }
  std::string letters = kClassLetters[kind];
  if ((kind == kAnsi && !wideT) || (kind == kWide && wideT)) letters += 'T';
  ConfineSpecifiers(&text, letters.c_str());
  const std::u16string original = text;

  Values values;
  if (used < size) {
    values.data = data + used;
    values.size = size - used;
  }
  std::string all(reinterpret_cast<const char*>(values.data), values.size);
  size_t start = 0;
  for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
    values.pieces.push_back(all.substr(start, end - start));
  }
  values.pieces.push_back(all.substr(start));

  dhStartup(FALSE, wideT ? TRUE : FALSE);
  qvfuzz::Permissive* object = qvfuzz::Permissive::New();
  Arguments* args = new Arguments();
  MakeArguments(kind, values, object, args);
  VARIANT result;
  VariantInit(&result);
  alignas(VARIANT) unsigned char value[sizeof(VARIANT)] = {};

  if (failAlloc) PlatFailAllocation(number, (selector & 1) != 0);
  CallWithClass(kind, op, selector, object, text.c_str(), *args, &result, value);
  if (failAlloc) PlatFailAllocation(0, FALSE);

  /* The library never writes into the caller's call string. */
  if (text != original) abort();
  VariantClear(&result);
  if (op >= 4) {
    size_t n = sizeof kResultSpecs / sizeof kResultSpecs[0];
    FreeValue(kResultSpecs[selector % n], value);
  }
  RenderError(number);
  /* Every reference the call took has been given back, and every object
     the walk fetched has been released. */
  if (object->RefCount() != 1 || qvfuzz::Permissive::Live() != 1) abort();
  object->Release();
  if (qvfuzz::Permissive::Live() != 0) abort();
  for (BSTR b : args->owned) SysFreeString(b);
  delete args;
  return 0;
}
