/*
** Tests of VariantInit, VariantClear, VariantCopy and VariantChangeType(Ex):
** the coercion table, references, objects through DISPID_VALUE, no memory.
*/
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/ole.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"
#include "platform/variant_cases_util.h"

namespace {

using variant_cases::Describe;
using variant_cases::Holds;
using variant_cases::Make;
using variant_cases::Narrow;
using variant_cases::SameDouble;
using variant_cases::TextBstr;
using variant_cases::Value;

/* Whether a and b are bit for bit the same VARIANT, strings included. */
bool Identical(const VARIANT& a, const VARIANT& b) {
  // The raw bytes include the string pointer, so a BSTR replaced by an equal string at another
  // address counts as a change. That makes this fit for comparing a VARIANT with a byte copy taken
  // earlier, not for comparing two separately built values.
  if (memcmp(&a, &b, sizeof a) != 0) return false;
  return a.vt != VT_BSTR || a.bstrVal == nullptr || Narrow(a.bstrVal) == Narrow(b.bstrVal);
}

std::string RowText(size_t index, const variant_cases::Case& c) {
  return "row " + std::to_string(index) + ": " + variant_cases::RowText(c);
}

/* Frees what Make allocated, whatever the VARTYPE (bad ones own nothing). */
void Release(VARIANT* v) {
  // The string is freed directly because VariantClear refuses a VARTYPE it does not know, and the
  // case table contains such inputs. Setting VT_EMPTY afterwards keeps a second call from freeing
  // the string twice.
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  v->vt = VT_EMPTY;
}

// Runs each table row with source and destination apart. The source must come back byte for byte
// whatever the result, and the destination may change only on success.
TEST(VariantChangeTypeTest, TableIntoSeparateDestination) {
  size_t index = 0;
  for (const variant_cases::Case& c : variant_cases::kCases) {
    SCOPED_TRACE(RowText(index++, c));
    VARIANT src = Make(c.in);
    // A plain struct copy shares the BSTR with src rather than duplicating it, so before is only
    // compared and never cleared; src alone owns the string.
    VARIANT before = src;
    // The destination starts out owning a string, so a failed conversion that clears it too early
    // shows up as a changed VARIANT.
    VARIANT dest = Make(variant_cases::Str("previous"));
    VARIANT destBefore = dest;
    HRESULT hr = VariantChangeTypeEx(&dest, &src, c.lcid, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << std::hex << hr;
    EXPECT_TRUE(Identical(src, before)) << "source changed: " << Describe(src);
    // The value is compared only when both the actual and the expected result are successes; a row
    // that expects a failure has no meaningful c.out. A wrong code has already been reported
    // above.
    if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
      EXPECT_TRUE(Holds(dest, c.out)) << "got " << Describe(dest);
    } else if (FAILED(hr)) {
      EXPECT_TRUE(Identical(dest, destBefore)) << "destination changed: " << Describe(dest);
    }
    // After a success this frees the converted value, after a failure the untouched "previous"
    // string, so one call serves both outcomes.
    VariantClear(&dest);
    Release(&src);
  }
}

TEST(VariantChangeTypeTest, TableInPlace) {
  size_t index = 0;
  for (const variant_cases::Case& c : variant_cases::kCases) {
    SCOPED_TRACE(RowText(index++, c));
    VARIANT v = Make(c.in);
    VARIANT before = v;
    // Source and destination are the same VARIANT, so the conversion has to finish building its
    // result before it lets go of the input.
    HRESULT hr = VariantChangeTypeEx(&v, &v, c.lcid, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << std::hex << hr;
    if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
      EXPECT_TRUE(Holds(v, c.out)) << "got " << Describe(v);
      VariantClear(&v);
    } else if (FAILED(hr)) {
      EXPECT_TRUE(Identical(v, before)) << "value changed on failure: " << Describe(v);
      // The failed value is still the original input, possibly with a bad VARTYPE, so it goes
      // through Release and not through VariantClear.
      Release(&v);
    }
  }
}

/* Reals keep their significant digits through their text, in a locale
   with either decimal separator: the text reads back within half a unit of
   its last (15th, R4: 7th) digit, and writing that value again gives the
   same text. */
TEST(VariantChangeTypeTest, RealTextKeepsItsDigits) {
  // The fixed seed makes each run test the same values, so a failure can be reproduced.
  std::mt19937_64 rng(20040229);
  for (int i = 0; i < 4000; i++) {
    uint64_t bits = rng();
    bool isFloat = i % 2 == 1;
    // The type alternates with every i and the locale with every second i, so both types meet both
    // locales: i = 0 is R8 and 1 is R4 in kEnUS, 2 is R8 and 3 is R4 in kDeDE.
    LCID lcid = i % 4 < 2 ? variant_cases::kEnUS : variant_cases::kDeDE;
    double x;
    // For R8 the random bits themselves become the double, which spreads the samples over the
    // whole exponent range but also yields NaNs, infinities and subnormals; these are skipped
    // below.
    memcpy(&x, &bits, sizeof x);
    // The shift leaves 24 bits, as many as a float's significand holds, so the cast is exact. The
    // exponent runs from -120 to 79, which keeps the result below 2^103 and each nonzero one a
    // normal float; zero is skipped below.
    if (isFloat) x = (float)ldexp((double)(bits >> 40), (int)(bits % 200) - 120);
    /* Subnormals carry fewer digits than the text; leave them out. */
    if (!isfinite(x) || fabs(x) < (isFloat ? 1.2e-38 : 2.3e-308)) continue;
    VARIANT v = isFloat ? Make(variant_cases::R4((float)x)) : Make(variant_cases::R8(x));
    VARIANT text, back, again;
    VariantInit(&text);
    VariantInit(&back);
    VariantInit(&again);
    ASSERT_EQ(VariantChangeTypeEx(&text, &v, lcid, 0, VT_BSTR), S_OK);
    ASSERT_EQ(VariantChangeTypeEx(&back, &text, lcid, 0, v.vt), S_OK) << Narrow(text.bstrVal);
    ASSERT_EQ(VariantChangeTypeEx(&again, &back, lcid, 0, VT_BSTR), S_OK);
    double y = isFloat ? back.fltVal : back.dblVal;
    // The relative error is worst when the leading digits are near 1: half a unit of the 15th
    // digit is then 5e-15 of the value, and of the 7th digit 5e-7. The small surplus in each bound
    // covers rounding the text back to binary, about 6e-8 for a float.
    EXPECT_LE(fabs(y - x), fabs(x) * (isFloat ? 5.7e-7 : 5.1e-15))
        << Describe(v) << " -> " << Narrow(text.bstrVal) << " -> " << Describe(back);
    // Equal texts show that the round trip is stable after one pass: any digits lost went in the
    // first conversion, and the second loses no more.
    EXPECT_EQ(Narrow(again.bstrVal), Narrow(text.bstrVal)) << Describe(v);
    // Only the two texts own memory; back holds a plain real and needs no clearing.
    VariantClear(&text);
    VariantClear(&again);
  }
}

/* Random texts built from the characters the parsers care about convert or
   fail with a coercion code, never anything else (run under the sanitizers). */
TEST(VariantChangeTypeTest, RandomTextConvertsOrFailsCleanly) {
  static const char kAlphabet[] = "0123456789 +-.,$()eE&HhOo:/APMaptrufls\t";
  static const VARTYPE kTargets[] = {VT_I1, VT_I2, VT_I4, VT_I8,   VT_UI1,  VT_UI8,
                                     VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_DECIMAL};
  std::mt19937 rng(1899);
  char text[48];
  for (int i = 0; i < 20000; i++) {
    // The length is 0 to 46, so the empty text is tried too and the terminator stays inside the 48
    // bytes.
    int len = (int)(rng() % (sizeof text - 1));
    // The last element of kAlphabet is its terminating NUL; leaving it out of the draw keeps the
    // text from ending early.
    for (int k = 0; k < len; k++) text[k] = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    text[len] = 0;
    VARIANT src = Make(variant_cases::Str(text)), dest;
    VariantInit(&dest);
    for (VARTYPE to : kTargets) {
      HRESULT hr = VariantChangeType(&dest, &src, 0, to);
      // These three results are the whole contract for text sources here. The default locale is
      // one the layer knows, so no locale error is accepted either.
      EXPECT_TRUE(hr == S_OK || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
          << std::hex << hr << " for \"" << text << "\" to " << to;
      if (hr == S_OK) {
        EXPECT_EQ(dest.vt, to);
      }
      VariantClear(&dest);
    }
    // One source served all the targets in turn, so this catches a parser that writes into the
    // text it reads.
    EXPECT_EQ(Narrow(src.bstrVal), text);
    VariantClear(&src);
  }
}

TEST(VariantChangeTypeTest, TextEndsAtFirstNul) {
  // The BSTR is four units long and holds "12", a NUL and "x". Reading by the stored length would
  // stumble over the tail and fail, while stopping at the NUL gives 12.
  static const OLECHAR kText[] = {u'1', u'2', 0, u'x'};
  VARIANT src = vtest::OfType(VT_BSTR), dest;
  VariantInit(&dest);
  src.bstrVal = SysAllocStringLen(kText, 4);
  EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), S_OK);
  EXPECT_EQ(dest.lVal, 12);
  VariantClear(&src);
}

TEST(VariantChangeTypeTest, NullPointersAndBadDestination) {
  VARIANT v = Make(variant_cases::I4(1));
  EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(VariantChangeTypeEx(nullptr, nullptr, 0, 0, VT_I2), E_INVALIDARG);
  /* A destination that cannot be cleared is refused and the new string
     is not leaked. */
  VARIANT bad = vtest::OfType(VT_VOID);
  // The source is a valid I4 and the text could be made, so the refusal comes from the
  // destination's own VARTYPE.
  EXPECT_EQ(VariantChangeType(&bad, &v, 0, VT_BSTR), DISP_E_BADVARTYPE);
  EXPECT_EQ(bad.vt, VT_VOID);
}

/* ---- by-reference sources -------------------------------------------- */

TEST(VariantChangeTypeTest, ByReferenceSourcesAreFollowed) {
  SHORT i2 = -7;
  // Blanks around the number and an exponent are both accepted: 2.5e1 is 2.5 times 10, hence the
  // 25 expected below.
  BSTR text = TextBstr("  2.5e1 ");
  DECIMAL dec;
  memset(&dec, 0, sizeof dec);
  // A DECIMAL is its integer divided by ten to the scale: 125 with scale 2 is 1.25.
  dec.Lo64 = 125;
  dec.scale = 2;
  VARIANT inner = Make(variant_cases::R8(0.25));
  VARIANT innerRef;
  // This VARIANT is itself a reference to a scalar. Reached through VT_BYREF | VT_VARIANT it takes
  // two hops, src to innerRef to i2, and that is still allowed.
  innerRef.vt = VT_BYREF | VT_I2;
  innerRef.piVal = &i2;
  struct Row {
    VARTYPE vt;
    void* ref;
    VARTYPE to;
    HRESULT hr;
    Value out;
  } rows[] = {
      {VT_BYREF | VT_I2, &i2, VT_I4, S_OK, variant_cases::I4(-7)},
      {VT_BYREF | VT_I2, &i2, VT_UI1, DISP_E_OVERFLOW, variant_cases::None()},
      {VT_BYREF | VT_BSTR, &text, VT_I4, S_OK, variant_cases::I4(25)},
      {VT_BYREF | VT_BSTR, &text, VT_BSTR, S_OK, variant_cases::Str("  2.5e1 ")},
      {VT_BYREF | VT_DECIMAL, &dec, VT_R8, S_OK, variant_cases::R8(1.25)},
      {VT_BYREF | VT_VARIANT, &inner, VT_BSTR, S_OK, variant_cases::Str("0.25")},
      {VT_BYREF | VT_VARIANT, &innerRef, VT_I8, S_OK, variant_cases::I8(-7)},
      {VT_BYREF | VT_I4, nullptr, VT_I8, E_INVALIDARG, variant_cases::None()},
      {VT_BYREF | VT_EMPTY, &i2, VT_I4, DISP_E_BADVARTYPE, variant_cases::None()},
      {VT_BYREF | VT_NULL, &i2, VT_I4, DISP_E_BADVARTYPE, variant_cases::None()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("vt " + std::to_string(r.vt) + " -> " + std::to_string(r.to));
    VARIANT src, dest;
    // Only the tag and the pointer are set, since a by-reference source owns nothing; for the same
    // reason src is not cleared at the end of the loop.
    src.vt = r.vt;
    src.byref = r.ref;
    VariantInit(&dest);
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, r.to), r.hr);
    if (SUCCEEDED(r.hr)) {
      EXPECT_TRUE(Holds(dest, r.out)) << Describe(dest);
    }
    if (r.to == VT_BSTR && SUCCEEDED(r.hr)) {
      // The result must be a separate allocation: dest is cleared just below while text is used by
      // later rows and freed at the end, so a shared pointer would be freed twice.
      EXPECT_NE(dest.bstrVal, text) << "a new string";
    }
    VariantClear(&dest);
  }
  /* A VARIANT reference to a VARIANT reference is not followed. */
  VARIANT outer, dest;
  // The chain is twice to outer to inner, with VT_BYREF | VT_VARIANT at both of the first two
  // steps. Compare innerRef above, where the second step is a scalar reference and succeeds.
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &inner;
  VARIANT twice;
  twice.vt = VT_BYREF | VT_VARIANT;
  twice.pvarVal = &outer;
  VariantInit(&dest);
  EXPECT_EQ(VariantChangeType(&dest, &twice, 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(i2, -7);
  EXPECT_EQ(Narrow(text), "  2.5e1 ");
  SysFreeString(text);
}

/* ---- VariantClear and VariantCopy ------------------------------------ */

/* An IDispatch whose DISPID_VALUE property returns a preset VARIANT (or a
   preset failure), counting references and calls. */
class ValueObject : public IDispatch {
 public:
  // The count starts at 1 for the test's own hold on the object. Each live VARIANT adds one, so
  // the tests can check ownership by exact numbers.
  LONG refs = 1;
  bool dispatchable = true; /* answers QueryInterface for IDispatch */
  HRESULT invokeResult = S_OK;
  VARIANT value; /* what DISPID_VALUE yields */
  int invokes = 0;
  // The starting values of the three last* fields differ from what a proper property read records,
  // so a call that did not happen cannot pass for a correct one.
  DISPID lastId = -99;
  WORD lastFlags = 0;
  UINT lastArgs = 99;

  ValueObject() { VariantInit(&value); }
  ~ValueObject() { VariantClear(&value); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // With dispatchable off the object still answers for IUnknown, which models an object that can
    // be held as VT_UNKNOWN but has no value to offer.
    if (riid == IID_IUnknown || (dispatchable && riid == IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++refs; }
  // Reaching zero deletes nothing: the objects live on the test's stack, and their count must stay
  // readable after the last VARIANT lets go.
  ULONG STDMETHODCALLTYPE Release() override { return (ULONG)--refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    // The call is recorded before any failure is returned, so tests can also count attempts that
    // ended in an error.
    invokes++;
    lastId = id;
    lastFlags = flags;
    lastArgs = params ? params->cArgs : 99;
    // By the EXCEPINFO convention the caller owns these strings and has to free them, so a
    // conversion that drops the structure without doing so leaks two BSTRs.
    if (invokeResult == DISP_E_EXCEPTION && info != nullptr) {
      info->bstrSource = TextBstr("ValueObject");
      info->bstrDescription = TextBstr("no value today");
      info->scode = E_FAIL;
    }
    if (FAILED(invokeResult)) return invokeResult;
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    // The caller gets a copy of its own and value stays as it was, so the object can be asked
    // repeatedly. VariantCopy clears its destination first, so result must come in initialised.
    return VariantCopy(result, &value);
  }
};

/* VT_DISPATCH or VT_UNKNOWN holding a reference of its own to obj. */
VARIANT ObjectVariant(VARTYPE vt, ValueObject* obj) {
  VARIANT v = vtest::Object(obj);
  // Retagging is enough because pdispVal and punkVal share storage and IDispatch derives from
  // IUnknown, so the same pointer is valid under either tag.
  v.vt = vt;
  return v;
}

TEST(VariantClearTest, FreesWhatItOwnsOnly) {
  ValueObject obj;
  VARIANT v = ObjectVariant(VT_DISPATCH, &obj);
  EXPECT_EQ(obj.refs, 2);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs, 1);
  // v can be assigned over without a leak because the clear before it left it VT_EMPTY.
  v = ObjectVariant(VT_UNKNOWN, &obj);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(obj.refs, 1);

  /* References own nothing: the string and the object stay alive. */
  BSTR s = TextBstr("kept");
  IDispatch* p = &obj;
  VARIANT refs[] = {{}, {}};
  refs[0].vt = VT_BYREF | VT_BSTR;
  refs[0].pbstrVal = &s;
  refs[1].vt = VT_BYREF | VT_DISPATCH;
  refs[1].ppdispVal = &p;
  // Clearing a reference succeeds but must leave its target alone; otherwise s would be freed here
  // and again below.
  for (VARIANT& r : refs) EXPECT_EQ(VariantClear(&r), S_OK);
  EXPECT_EQ(Narrow(s), "kept");
  EXPECT_EQ(obj.refs, 1);
  SysFreeString(s);

  VARIANT null = Make(variant_cases::Str(nullptr));
  EXPECT_EQ(VariantClear(&null), S_OK);
  VARIANT nullObj = ObjectVariant(VT_DISPATCH, nullptr);
  EXPECT_EQ(VariantClear(&nullObj), S_OK);
}

TEST(VariantClearTest, RefusesUnknownTypes) {
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  for (VARTYPE vt : {(VARTYPE)15, (VARTYPE)VT_VOID, (VARTYPE)VT_PTR, (VARTYPE)VT_LPSTR,
                     (VARTYPE)(VT_ARRAY | VT_I4), (VARTYPE)VT_VARIANT,
                     (VARTYPE)(VT_BYREF | VT_EMPTY), (VARTYPE)VT_RECORD, (VARTYPE)0xFFFF}) {
    VARIANT v = vtest::OfType(vt);
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
    // A refused VARIANT keeps its tag, so the caller can still tell what it holds and release it
    // by other means.
    EXPECT_EQ(v.vt, vt) << "left alone";
  }
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  // There is no result to check; the call only has to return without touching the null pointer.
  VariantInit(nullptr);
}

TEST(VariantCopyTest, CopiesDeeply) {
  /* An odd byte length and an embedded NUL must survive the copy. */
  static const char kBytes[] = {'a', 0, 'b', 'c', 'd'};
  VARIANT src, dest;
  src.vt = VT_BSTR;
  // Five bytes are two UTF-16 units and one odd byte. A copy made by unit count would lose the
  // last byte, and one made by string length would stop at the first NUL.
  src.bstrVal = SysAllocStringByteLen(kBytes, sizeof kBytes);
  dest = Make(variant_cases::Str("old"));
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.vt, VT_BSTR);
  EXPECT_NE(dest.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringByteLen(dest.bstrVal), sizeof kBytes);
  EXPECT_EQ(memcmp(dest.bstrVal, kBytes, sizeof kBytes), 0);
  // The source is freed before the second comparison, so a copy that shared its buffer would be
  // reading freed memory.
  SysFreeString(src.bstrVal);
  src.vt = VT_EMPTY;
  EXPECT_EQ(memcmp(dest.bstrVal, kBytes, sizeof kBytes), 0) << "the copy is independent";

  /* Interfaces are AddRef'ed; the old destination object is released. */
  ValueObject a, b;
  VARIANT va = ObjectVariant(VT_DISPATCH, &a);
  VARIANT vb = ObjectVariant(VT_UNKNOWN, &b);
  ASSERT_EQ(VariantCopy(&dest, &va), S_OK);
  // Three holders: the test itself, va and dest. The next copy replaces dest, which takes a back
  // to 2 and raises b to 3.
  EXPECT_EQ(a.refs, 3);
  ASSERT_EQ(VariantCopy(&dest, &vb), S_OK);
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(b.refs, 3);
  EXPECT_EQ(dest.punkVal, static_cast<IUnknown*>(&b));
  // Copying clears the destination first as a rule, so without a check for the same VARIANT this
  // would release the object and then copy an empty value.
  EXPECT_EQ(VariantCopy(&dest, &dest), S_OK) << "copying onto itself keeps the value";
  EXPECT_EQ(b.refs, 3);
  VariantClear(&dest);
  VariantClear(&va);
  VariantClear(&vb);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);

  /* A reference is copied as a reference. */
  LONG target = 5;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  ASSERT_EQ(VariantCopy(&dest, &ref), S_OK);
  EXPECT_EQ(dest.vt, VT_BYREF | VT_I4);
  EXPECT_EQ(dest.plVal, &target);

  // A DECIMAL fills the VARIANT beyond the usual value union, with its scale and sign beside the
  // tag, so a copy of only the tag and the 8-byte value would lose part of it.
  VARIANT dec = Make(variant_cases::Dec(18446744073709551615ull, 7, 3, true));
  ASSERT_EQ(VariantCopy(&dest, &dec), S_OK);
  EXPECT_TRUE(Holds(dest, variant_cases::Dec(18446744073709551615ull, 7, 3, true)));
}

TEST(VariantCopyTest, RefusesBadArguments) {
  VARIANT v = Make(variant_cases::I4(1));
  EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&v, nullptr), E_INVALIDARG);
  VARIANT bad = vtest::OfType(15);
  VARIANT dest = Make(variant_cases::Str("kept"));
  // The source's type is checked before the destination is cleared. This differs from running out
  // of memory, where the destination has already been emptied.
  EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
  EXPECT_TRUE(Holds(dest, variant_cases::Str("kept"))) << "a refused copy clears nothing";
  VariantClear(&dest);
  EXPECT_EQ(VariantCopy(&bad, &v), DISP_E_BADVARTYPE) << "a destination that cannot be cleared";
}

/* ---- objects to scalars ---------------------------------------------- */

TEST(VariantObjectTest, DispatchValueIsConverted) {
  // Each value is first fetched from the object and then coerced by the ordinary rules: " 12 "
  // becomes the I2 12, while 70000 exceeds the I2 limit of 32767 and overflows.
  struct Row {
    Value value;
    VARTYPE to;
    USHORT flags;
    HRESULT hr;
    Value out;
  } rows[] = {
      {variant_cases::I4(42), VT_I4, 0, S_OK, variant_cases::I4(42)},
      {variant_cases::Str(" 12 "), VT_I2, 0, S_OK, variant_cases::I2(12)},
      {variant_cases::R8(2.5), VT_BSTR, 0, S_OK, variant_cases::Str("2.5")},
      {variant_cases::Bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, variant_cases::Str("True")},
      {variant_cases::I4(70000), VT_I2, 0, DISP_E_OVERFLOW, variant_cases::None()},
      {variant_cases::Null(), VT_I4, 0, DISP_E_TYPEMISMATCH, variant_cases::None()},
      {variant_cases::I4(42), VT_I4, VARIANT_NOVALUEPROP, DISP_E_TYPEMISMATCH,
       variant_cases::None()},
  };
  // Held as VT_UNKNOWN the object must first be asked for IDispatch. The expectations are the same
  // for both holders, so the extra step must not show in the result or the reference count.
  for (VARTYPE holder : {(VARTYPE)VT_DISPATCH, (VARTYPE)VT_UNKNOWN}) {
    for (const Row& r : rows) {
      ValueObject obj;
      VARIANT value = Make(r.value);
      // The object gets its own deep copy, which its destructor frees; the temporary can therefore
      // be cleared at once.
      VariantCopy(&obj.value, &value);
      VariantClear(&value);
      SCOPED_TRACE(Describe(obj.value) + " held as vt " + std::to_string(holder));
      VARIANT src = ObjectVariant(holder, &obj), dest;
      VariantInit(&dest);
      EXPECT_EQ(VariantChangeType(&dest, &src, r.flags, r.to), r.hr);
      if (SUCCEEDED(r.hr)) {
        EXPECT_TRUE(Holds(dest, r.out)) << Describe(dest);
      }
      if ((r.flags & VARIANT_NOVALUEPROP) != 0) {
        // The flag must stop the conversion before the object is called, since reading a property
        // can have side effects.
        EXPECT_EQ(obj.invokes, 0);
      } else {
        EXPECT_EQ(obj.invokes, 1);
        EXPECT_EQ(obj.lastId, DISPID_VALUE);
        EXPECT_EQ(obj.lastFlags, DISPATCH_PROPERTYGET);
        EXPECT_EQ(obj.lastArgs, 0u);
      }
      EXPECT_EQ(src.pdispVal, &obj);
      // One reference is the test's and one is src's. A larger number would mean that an interface
      // obtained during the conversion was not released.
      EXPECT_EQ(obj.refs, 2) << "references back where they were";
      VariantClear(&dest);
      VariantClear(&src);
      EXPECT_EQ(obj.refs, 1);
    }
  }
}

TEST(VariantObjectTest, ObjectsWithoutAValue) {
  ValueObject noValue;
  noValue.invokeResult = DISP_E_MEMBERNOTFOUND;
  ValueObject throws;
  throws.invokeResult = DISP_E_EXCEPTION;
  ValueObject plain;
  plain.dispatchable = false;
  // A missing value property is reported as a type mismatch, but an exception keeps its own code.
  // A null pointer gives different codes depending on whether it is held as VT_DISPATCH or
  // VT_UNKNOWN.
  struct Row {
    ValueObject* obj;
    VARTYPE holder;
    HRESULT hr;
  } rows[] = {
      {&noValue, VT_DISPATCH, DISP_E_TYPEMISMATCH}, {&throws, VT_DISPATCH, DISP_E_EXCEPTION},
      {&plain, VT_UNKNOWN, DISP_E_TYPEMISMATCH},    {nullptr, VT_DISPATCH, DISP_E_BADVARTYPE},
      {nullptr, VT_UNKNOWN, DISP_E_TYPEMISMATCH},
  };
  for (const Row& r : rows) {
    VARIANT src = ObjectVariant(r.holder, r.obj);
    VARIANT dest = Make(variant_cases::I4(9));
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), r.hr);
    EXPECT_TRUE(Holds(dest, variant_cases::I4(9)));
    if (r.obj != nullptr) {
      EXPECT_EQ(r.obj->refs, 2);
    }
    VariantClear(&src);
  }
  // Without IDispatch there is nothing to invoke, so the mismatch for plain must come from the
  // failed QueryInterface alone.
  EXPECT_EQ(plain.invokes, 0);
  EXPECT_EQ(noValue.refs, 1);
  EXPECT_EQ(throws.refs, 1);
  EXPECT_EQ(plain.refs, 1);
}

TEST(VariantObjectTest, ValueThatIsAnObjectIsFollowedALimitedDepth) {
  ValueObject inner, loop;
  // Direct assignment hands the string over to inner, whose destructor frees it. Nothing is lost,
  // as the constructor left value empty.
  inner.value = Make(variant_cases::Str("7"));
  ValueObject outer;
  outer.value = ObjectVariant(VT_DISPATCH, &inner);
  loop.value = ObjectVariant(VT_DISPATCH, &loop); /* its value is itself */
  VARIANT src = ObjectVariant(VT_DISPATCH, &outer), dest;
  VariantInit(&dest);
  // The value is followed from outer to inner to the text "7", which is then parsed as an I4.
  EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), S_OK);
  EXPECT_EQ(dest.lVal, 7);
  VariantClear(&src);
  src = ObjectVariant(VT_DISPATCH, &loop);
  // An object that yields itself would be followed forever without a depth limit. Running into the
  // limit is reported as a plain type mismatch, and the check below shows that more than one step
  // was taken.
  EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_GT(loop.invokes, 1);
  VariantClear(&src);
  EXPECT_EQ(loop.refs, 2) << "only its own value holds it";
  EXPECT_EQ(inner.refs, 2);
  // This breaks the self-reference while the object is still whole; otherwise loop's destructor
  // would call Release on the very object being destroyed.
  VariantClear(&loop.value);
  VariantClear(&outer.value);
}

TEST(VariantObjectTest, ObjectTypesThroughQueryInterface) {
  ValueObject obj;
  ValueObject plain;
  plain.dispatchable = false;
  VARIANT src = ObjectVariant(VT_DISPATCH, &obj), dest;
  VariantInit(&dest);
  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dest.vt, VT_UNKNOWN);
  EXPECT_EQ(dest.punkVal, static_cast<IUnknown*>(&obj));
  // The test, src and dest each hold one reference. The in-place change and the same-type copy
  // below both take a new reference and drop an old one, so the count stays at 3.
  EXPECT_EQ(obj.refs, 3);
  ASSERT_EQ(VariantChangeType(&dest, &dest, 0, VT_DISPATCH), S_OK) << "and back, in place";
  EXPECT_EQ(dest.vt, VT_DISPATCH);
  EXPECT_EQ(obj.refs, 3);
  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_DISPATCH), S_OK) << "same type";
  EXPECT_EQ(obj.refs, 3);
  VariantClear(&dest);
  // The refusal must leave src intact, because the next line converts the same VARIANT again.
  ASSERT_EQ(VariantChangeType(&src, &src, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(&src, &src, 0, VT_I4), S_OK) << "in place releases the object";
  EXPECT_EQ(src.vt, VT_I4);
  // dest was cleared earlier and src now holds a number, so only the test's own reference is left.
  EXPECT_EQ(obj.refs, 1);

  VARIANT unk = ObjectVariant(VT_UNKNOWN, &plain);
  // Asking for the interface itself passes on the QueryInterface error, whereas asking the same
  // kind of object for a number gives DISP_E_TYPEMISMATCH.
  EXPECT_EQ(VariantChangeType(&dest, &unk, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(dest.vt, VT_EMPTY);
  VariantClear(&unk);
  EXPECT_EQ(plain.refs, 1);

  VARIANT none = ObjectVariant(VT_DISPATCH, nullptr);
  // A null object may change its interface type and stays null; only asking it for a value is an
  // error.
  ASSERT_EQ(VariantChangeType(&dest, &none, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dest.vt, VT_UNKNOWN);
  EXPECT_EQ(dest.punkVal, nullptr);
}

/* ---- no memory ------------------------------------------------------- */

class VariantNoMemoryTest : public ::testing::Test {
 protected:
  // Resets the hook even when a fatal assertion leaves the test early, so that forced failures do
  // not reach later tests.
  void TearDown() override { PlatFailAllocation(0, FALSE); }
};

TEST_F(VariantNoMemoryTest, FailedStringLeavesEverythingAsItWas) {
  struct Row {
    Value in;
    VARTYPE to;
  } rows[] = {
      {variant_cases::I4(42), VT_BSTR},         {variant_cases::R8(0.1), VT_BSTR},
      {variant_cases::Date(38046.5), VT_BSTR},  {variant_cases::Empty(), VT_BSTR},
      {variant_cases::Str("copy me"), VT_BSTR},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("vt " + std::to_string(r.in.vt));
    for (bool inPlace : {false, true}) {
      // The inputs are built before the hook is armed; otherwise the forced failure would hit the
      // test's own strings and not the conversion.
      VARIANT src = Make(r.in), before = src;
      VARIANT dest = Make(variant_cases::I4(9));
      PlatFailAllocation(1, TRUE);
      HRESULT hr = inPlace ? VariantChangeType(&src, &src, 0, r.to)
                           : VariantChangeType(&dest, &src, 0, r.to);
      PlatFailAllocation(0, FALSE);
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      // In both modes the source must survive. In place it is also the destination, so the new
      // string has to exist before the old value is given up.
      EXPECT_TRUE(Identical(src, before)) << Describe(src);
      EXPECT_TRUE(Holds(dest, variant_cases::I4(9)));
      VariantClear(&src);
    }
  }
}

TEST_F(VariantNoMemoryTest, FailedCopyAndObjectValue) {
  VARIANT src = Make(variant_cases::Str("text"));
  VARIANT dest = Make(variant_cases::Str("old"));
  PlatFailAllocation(1, FALSE);
  EXPECT_EQ(VariantCopy(&dest, &src), E_OUTOFMEMORY);
  EXPECT_EQ(dest.vt, VT_EMPTY) << "the destination was cleared before the copy";
  EXPECT_TRUE(Holds(src, variant_cases::Str("text")));
  VariantClear(&src);

  /* The object's value comes back, but its text cannot be made. */
  ValueObject obj;
  obj.value = Make(variant_cases::I4(5));
  src = ObjectVariant(VT_DISPATCH, &obj);
  // The object's value is a number and needs no string, so the allocation that fails is the one
  // for the result text, after the object has been called.
  PlatFailAllocation(1, TRUE);
  EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), E_OUTOFMEMORY);
  PlatFailAllocation(0, FALSE);
  EXPECT_EQ(dest.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs, 2);
  VariantClear(&src);
  EXPECT_EQ(obj.refs, 1);
}

/* ---- locales ----------------------------------------------------------- */

/* Sets the three locale variables for one test and puts them back. */
class VariantLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // The flag tells an unset variable from one set to an empty text, so that TearDown can
      // restore either state exactly.
      saved_.push_back(value != nullptr ? std::make_pair(true, std::string(value))
                                        : std::make_pair(false, std::string()));
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); i++) {
      if (saved_[i].first) {
        setenv(kNames[i], saved_[i].second.c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  // A null argument unsets the variable and "" sets it to an empty text. The table below needs
  // both, since an empty variable must be passed over like an unset one.
  static void Set(const char* all, const char* messages, const char* lang) {
    const char* values[] = {all, messages, lang};
    for (size_t i = 0; i < 3; i++) {
      if (values[i] != nullptr) {
        setenv(kNames[i], values[i], 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  /* The text of 1.5 converted with lcid, or the failure code. */
  static std::string Text(LCID lcid) {
    VARIANT v = Make(variant_cases::R8(1.5)), text;
    VariantInit(&text);
    HRESULT hr = VariantChangeTypeEx(&text, &v, lcid, 0, VT_BSTR);
    // Folding a failure into the text lets callers compare successes and errors with a single
    // string check.
    std::string out = SUCCEEDED(hr) ? Narrow(text.bstrVal) : "hr " + std::to_string(hr);
    VariantClear(&text);
    return out;
  }
  // The order matters twice: saved_ is matched to it by index, and Set takes its arguments in the
  // same order.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(VariantLocaleTest, DefaultLocaleComesFromTheEnvironment) {
  // The first variable that is not empty decides alone. With LC_ALL "ru_RU.UTF-8" and LANG "de_DE"
  // the result is 0x0409: an unknown locale falls back to that default and not to the next
  // variable.
  struct Row {
    const char* all;
    const char* messages;
    const char* lang;
    LCID lcid;
  } rows[] = {
      {nullptr, nullptr, "de_DE.UTF-8", 0x0407}, {nullptr, nullptr, "de", 0x0407},
      {nullptr, nullptr, "es_ES@euro", 0x0c0a},  {nullptr, nullptr, "pt_br.utf8", 0x0416},
      {"fr_FR.UTF-8", "ja_JP", "de_DE", 0x040c}, {nullptr, "ja_JP.eucJP", "de_DE", 0x0411},
      {"", "", "en_GB.UTF-8", 0x0809},           {nullptr, nullptr, "C.UTF-8", 0x0409},
      {nullptr, nullptr, "POSIX", 0x0409},       {nullptr, nullptr, "de_AT.UTF-8", 0x0409},
      {nullptr, nullptr, nullptr, 0x0409},       {"ru_RU.UTF-8", nullptr, "de_DE", 0x0409},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.all ? r.all : "-") + " " + (r.messages ? r.messages : "-") + " " +
                 (r.lang ? r.lang : "-"));
    // The environment changes for each row within one process, so a default locale remembered from
    // the first call would fail as soon as a row expects another LCID.
    Set(r.all, r.messages, r.lang);
    EXPECT_EQ(GetUserDefaultLCID(), r.lcid);
    EXPECT_EQ(GetSystemDefaultLCID(), r.lcid);
    EXPECT_EQ(GetThreadLocale(), r.lcid);
    // The explicit LCID supplies the reference text, and the three symbolic locales must then
    // format exactly like it.
    std::string expected = Text(r.lcid);
    EXPECT_EQ(Text(LOCALE_USER_DEFAULT), expected);
    EXPECT_EQ(Text(LOCALE_SYSTEM_DEFAULT), expected);
    EXPECT_EQ(Text(LOCALE_NEUTRAL), expected);
  }
  Set(nullptr, nullptr, "de_DE.UTF-8");
  VARIANT v = Make(variant_cases::Str("1,5")), r8;
  VariantInit(&r8);
  // VariantChangeType takes no LCID, so the comma shows which locale was used: as a decimal
  // separator it gives 1.5, as a thousands separator it would be skipped and give 15.
  ASSERT_EQ(VariantChangeType(&r8, &v, 0, VT_R8), S_OK) << "VariantChangeType reads as the user";
  EXPECT_EQ(r8.dblVal, 1.5);
  VariantClear(&v);
}

/* LCIDs name a row of the table through their language; one the layer does
   not know fails every coercion to or from text rather than guessing. */
TEST_F(VariantLocaleTest, LcidsAndUnknownLocales) {
  Set(nullptr, nullptr, "C.UTF-8");
  struct Row {
    LCID lcid;
    const char* text;
  } rows[] = {
      {MAKELCID(0x0407, 1), "1,5"}, /* a sort id is ignored */
      {0x0007, "1,5"},              /* German without a sublanguage */
      {0x0009, "1.5"},
      {MAKELCID(MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), SORT_DEFAULT), "1,5"},
      {LOCALE_INVARIANT, "1.5"},
  };
  for (const Row& r : rows) EXPECT_EQ(Text(r.lcid), r.text) << std::hex << r.lcid;
  std::string unknown = "hr " + std::to_string(DISP_E_UNKNOWNLCID);
  // A known language is not enough: 0x00100409 has a bit set above the sort id and is refused,
  // although the sort id itself is ignored in the rows above.
  for (LCID lcid : {0x0419u, 0x0807u, 0x0c07u, 0x1234u, 0x00100409u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(lcid);
    EXPECT_EQ(Text(lcid), unknown);
    VARIANT text = Make(variant_cases::Str("5")), out;
    VariantInit(&out);
    // Even "5", which reads the same everywhere, fails, because the locale is looked up before the
    // text is parsed or regardless of what it contains.
    EXPECT_EQ(VariantChangeTypeEx(&out, &text, lcid, 0, VT_I4), DISP_E_UNKNOWNLCID);
    VARIANT n = Make(variant_cases::I4(5));
    EXPECT_EQ(VariantChangeTypeEx(&out, &n, lcid, 0, VT_R8), S_OK) << "no text, no locale";
    EXPECT_EQ(out.dblVal, 5.0);
    VariantClear(&text);
  }
  VARIANT date = Make(variant_cases::Date(variant_cases::kLeapDay + 0.5)), out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeTypeEx(&out, &date, LOCALE_INVARIANT, 0, VT_BSTR), S_OK);
  // Half a day past kLeapDay is noon. The invariant locale writes the month first, with two
  // digits, and a 24-hour time.
  EXPECT_EQ(Narrow(out.bstrVal), "02/29/2004 12:00:00");
  VariantClear(&out);
}

/* The oleauto.h accessors name the VARIANT's members, by value and by
   reference. */
TEST(VariantAccessorTest, MacrosNameTheMembers) {
  VARIANT v = Make(variant_cases::I4(7));
  EXPECT_EQ(V_VT(&v), VT_I4);
  EXPECT_EQ(V_I4(&v), 7);
  EXPECT_EQ(V_ISBYREF(&v), 0);
  LONG target = 9;
  VARIANT ref;
  // The macros expand to the members themselves, so they can be assigned to and not only read.
  V_VT(&ref) = VT_BYREF | VT_I4;
  V_I4REF(&ref) = &target;
  EXPECT_NE(V_ISBYREF(&ref), 0);
  EXPECT_EQ(V_BYREF(&ref), (void*)&target);
  VARIANT outer;
  V_VT(&outer) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&outer) = &v;
  EXPECT_EQ(V_I4(V_VARIANTREF(&outer)), 7);
  VARIANT text = Make(variant_cases::Str("abc"));
  // Taking the address works only if the macro yields the member and not a copy; slot points into
  // text, so it must not be used after the clear below.
  BSTR* slot = &V_BSTR(&text);
  EXPECT_EQ(Narrow(*slot), "abc");
  VARIANT dec = Make(variant_cases::Dec(15, 0, 1, true));
  EXPECT_EQ(V_DECIMAL(&dec).scale, 1);
  EXPECT_EQ(V_DECIMAL(&dec).sign, DECIMAL_NEG);
  EXPECT_EQ((void*)&V_DECIMAL(&dec), (void*)&dec) << "the DECIMAL overlays the VARIANT";
  VARIANT r8 = Make(variant_cases::R8(2.5));
  EXPECT_EQ(V_R8(&r8), 2.5);
  // A date is stored as a double in the same union storage, so both accessors must give the same
  // address and type.
  EXPECT_EQ(&V_DATE(&r8), &V_R8(&r8));
  VariantClear(&text);
}

}  // namespace
