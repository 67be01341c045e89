/*
** Tests of typed results (dhGetValue, dhGetValueV) against the recording
** object, whose members return whatever VARIANT a test gives them, and of
** dhBstrToAnsi.
*/
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>

#include "autocall/autocall.h"
#include "autocall/testing/recorder.h"
#include "autocall/testing/records.h"
#include "autocall/testing/reentrant.h"
#include "platform/dispatch.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"

using actest::Record;

namespace {

using actest::Recorder;
using actest::Reentrant;

using vtest::Bool;
using vtest::Bstr;
using vtest::I2;
using vtest::I4;
using vtest::Object;
using vtest::R8;

// Gives each test a new recording object with a single reference. TearDown checks that the count
// is back at one, so every test here also proves that reading a value leaks no reference on the
// object and drops none too many, even when the read fails.
class GetValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dhClearErrorRecord();
    object_ = Recorder::New();
  }
  void TearDown() override {
    EXPECT_EQ(1u, object_->RefCount()) << "the caller's object keeps its reference count";
    object_->Release();
    // Puts the process-wide text flag back to ANSI, because TextLetterFollowsWideT switches it and
    // %T in a later test would otherwise store the other kind of string.
    dhStartup(FALSE, FALSE);
    dhClearErrorRecord();
  }
  /* Sets what the recorder's members return; v is cleared. */
  void Returns(VARIANT v) {
    // The recorder keeps a copy of its own, so the argument can be freed at once. Tests may
    // therefore pass a freshly made string or object straight in without cleaning up after it.
    object_->SetResult(v);
    VariantClear(&v);
  }

  Recorder* object_ = nullptr;
};

// Differs from zero so that a store which is too wide shows even when the extra bytes it writes
// are zeros.
const unsigned char kFill = 0xCC;

/*
** One letter read into a buffer filled with kFill: the first width bytes
** must equal expected, the rest must be untouched (so the store has the
** width the letter promises).
*/
struct ScalarCase {
  const OLECHAR* result_spec;
  VARIANT returned;
  // At most 8, since the test copies this many bytes into a uint64_t.
  size_t width;
  uint64_t expected; /* the stored bytes, little-endian in the low width bytes */
};

// Lets doubles share the integer field of ScalarCase and be compared bit for bit, with no rounding
// tolerance. The memcpy reads the bytes without breaking the aliasing rules.
uint64_t Bits(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

TEST_F(GetValueTest, ScalarLettersStoreTheirWidth) {
  // Expected values are the stored bytes read as an unsigned number: -7 in 32 bits is 0xFFFFFFF9.
  // For %b, I4(2) is first coerced to the 16-bit VARIANT_TRUE, 0xFFFF, and then sign-extended by
  // the store to 0xFFFFFFFF.
  const ScalarCase cases[] = {
      {u"%d", I4(-7), 4, 0xFFFFFFF9u},
      {u"d", I2(7), 4, 7},                     /* coerced from VT_I2 */
      {u"%dwhatever", I4(9), 4, 9},            /* text behind the letter ignored */
      {u"%d", Bstr(u"42"), 4, 42},             /* coerced from text */
      {u"%d", R8(2.5), 4, 2},                  /* rounds half to even */
      {u"%p", I4(0x12345678), 4, 0x12345678u}, /* 32 bits, like d */
      {u"%u", I4(5), 4, 5},
      {u"%u", R8(4294967295.0), 4, 0xFFFFFFFFu},
      {u"%b", Bool(true), 4, 0xFFFFFFFFu}, /* sign-extended: -1, not 1 */
      {u"%b", Bool(false), 4, 0},
      {u"%b", I4(2), 4, 0xFFFFFFFFu}, /* non-zero coerced to VARIANT_TRUE */
      {u"%e", I4(3), 8, Bits(3.0)},
      {u"%e", R8(-0.125), 8, Bits(-0.125)},
      {u"%D", R8(36526.5, VT_DATE), 8, Bits(36526.5)},
      {u"%D", R8(-1.75), 8, Bits(-1.75)}, /* from VT_R8, unchanged */
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(std::string(c.result_spec,
                             c.result_spec + std::char_traits<char16_t>::length(c.result_spec)));
    // Returns frees what the case's VARIANT holds, while the case keeps the stale bytes. Each case
    // can thus be run only once.
    Returns(c.returned);
    unsigned char buffer[16];
    memset(buffer, kFill, sizeof buffer);
    EXPECT_EQ(S_OK, dhGetValue(c.result_spec, buffer, object_, u".Value"));
    // Starts at zero because the copy fills only the low width bytes; for a 4-byte letter the
    // upper half has to stay zero for the comparison to hold.
    uint64_t stored = 0;
    memcpy(&stored, buffer, c.width);
    EXPECT_EQ(c.expected, stored);
    for (size_t i = c.width; i < sizeof buffer; i++) EXPECT_EQ(kFill, buffer[i]) << "byte " << i;
  }
}

TEST_F(GetValueTest, BstrLettersHandOverTheString) {
  const OLECHAR* result_specs[] = {u"%B", u"%S", u"S"};
  for (const OLECHAR* result_spec : result_specs) {
    Returns(Bstr(u"Grüße"));
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, dhGetValue(result_spec, &text, object_, u".Value"));
    ASSERT_NE(nullptr, text);
    // Uses the stored length instead of the terminator, so a string handed over with a wrong
    // length prefix would fail.
    EXPECT_EQ(std::u16string(u"Grüße"), std::u16string(text, SysStringLen(text)));
    SysFreeString(text);
  }
  Returns(I4(42)); /* coerced to text */
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, dhGetValue(u"%S", &text, object_, u".Value"));
  EXPECT_EQ(std::u16string(u"42"), std::u16string(text));
  SysFreeString(text);
}

TEST_F(GetValueTest, AnsiLetterConvertsAndFreesTheBstr) {
  Returns(Bstr(u"Grüße"));
  char* text = nullptr;
  ASSERT_EQ(S_OK, dhGetValue(u"%s", &text, object_, u".Value"));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(
      "Gr\xC3\xBC\xC3\x9F"
      "e",
      text); /* the ANSI code page is UTF-8 here */
  // The length prefix leaves out the terminator. The five characters become seven bytes, as ü and
  // ß take two each; the conversion reports 8 with the terminator, and dhBstrToAnsi allocates one
  // less.
  EXPECT_EQ(strlen(text), SysStringByteLen((BSTR)text));
  // The ANSI text is allocated as a byte-length BSTR, so it must be released with SysFreeString
  // and not with free.
  SysFreeString((BSTR)text);

  Returns(Bstr(nullptr)); /* a null BSTR gives a null ANSI pointer and success */
  text = (char*)"untouched";
  EXPECT_EQ(S_OK, dhGetValue(u"%s", &text, object_, u".Value"));
  EXPECT_EQ(nullptr, text);
}

/* Every allocation on the %s path failed in turn: a failure, nothing leaked, no text. */
TEST_F(GetValueTest, AnsiLetterUnderAllocationFailure) {
  // Set up before the failure hook is armed, so that n counts only the allocations made by the
  // read itself.
  Returns(Bstr(u"Grüße"));
  HRESULT hr = E_FAIL;
  // Fails the first allocation, then the second, and so on, until n is beyond the last one and the
  // read succeeds. E_FAIL only gets the loop started, and the limit of 20 ends it if the read
  // never succeeds.
  for (unsigned long n = 1; n < 20 && FAILED(hr); n++) {
    char* text = nullptr;
    PlatFailAllocation(n, FALSE);
    hr = dhGetValue(u"%s", &text, object_, u".Value");
    // Disarmed before the checks, which may allocate memory themselves.
    PlatFailAllocation(0, FALSE);
    if (FAILED(hr)) {
      EXPECT_EQ(nullptr, text) << "allocation " << n;
    } else {
      EXPECT_STREQ(
          "Gr\xC3\xBC\xC3\x9F"
          "e",
          text);
      SysFreeString((BSTR)text);
    }
  }
  // Shows that the loop ended with a successful read and did not merely run out of attempts.
  EXPECT_EQ(S_OK, hr);
}

TEST_F(GetValueTest, TextLetterFollowsWideT) {
  Returns(Bstr(u"Title"));
  // The second argument is the flag that StoreText looks up when the value is stored. The caller's
  // variable has to match it: char* while it is FALSE, BSTR once it is TRUE.
  ASSERT_EQ(S_OK, dhStartup(FALSE, FALSE));
  char* ansi = nullptr;
  ASSERT_EQ(S_OK, dhGetValue(u"%T", &ansi, object_, u".Value"));
  EXPECT_STREQ("Title", ansi);
  EXPECT_EQ(5u, SysStringByteLen((BSTR)ansi)); /* one byte per character: ANSI text */
  SysFreeString((BSTR)ansi);

  ASSERT_EQ(S_OK, dhStartup(FALSE, TRUE));
  BSTR wide = nullptr;
  ASSERT_EQ(S_OK, dhGetValue(u"%T", &wide, object_, u".Value"));
  EXPECT_EQ(std::u16string(u"Title"), std::u16string(wide, SysStringLen(wide)));
  // Five characters of two bytes each, against the 5 bytes of the ANSI form above.
  EXPECT_EQ(10u, SysStringByteLen(wide));
  SysFreeString(wide);
}

TEST_F(GetValueTest, ObjectLettersPassTheReference) {
  Recorder* other = Recorder::New();
  Returns(Object(other));
  IDispatch* got = nullptr;
  ASSERT_EQ(S_OK, dhGetValue(u"%o", &got, object_, u".Value"));
  EXPECT_EQ(static_cast<IDispatch*>(other), got);
  EXPECT_EQ(3u, other->RefCount()); /* ours, the recorder's copy, the caller's */
  got->Release();

  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, dhGetValue(u"O", &unknown, object_, u".Value"));
  // The inner cast picks the IUnknown that belongs to the object's IDispatch, the pointer the
  // letter is expected to deliver.
  EXPECT_EQ(static_cast<IUnknown*>(static_cast<IDispatch*>(other)), unknown);
  unknown->Release();
  Returns(I4(0)); /* drops the recorder's copy */
  EXPECT_EQ(1u, other->RefCount());
  other->Release();
}

TEST_F(GetValueTest, EmptyObjectIsObjectRequired) {
  const OLECHAR* result_specs[] = {u"%o", u"%O"};
  for (const OLECHAR* result_spec : result_specs) {
    Returns(Object(nullptr));
    // Holds its own address at first, so that the null expected below must have been written. The
    // object stores assign the pointer before they report E_NOINTERFACE, unlike a failed coercion,
    // which leaves the variable alone.
    void* got = &got;
    EXPECT_EQ(E_NOINTERFACE, dhGetValue(result_spec, &got, object_, u".Value"));
    EXPECT_EQ(nullptr, got);
    ErrorRecord* record = Record();
    ASSERT_NE(nullptr, record);
    // The call and its coercion succeeded; the store rejected the null object. The failure
    // therefore belongs to GetValueV, with the public function as the outer name.
    EXPECT_EQ(std::u16string(u"GetValueV"), record->failingFunction);
    EXPECT_EQ(std::u16string(u"GetValue"), record->outerFunction);
    EXPECT_EQ(std::u16string(u".Value"), record->callText);
    char text[1024];
    ASSERT_EQ(S_OK, dhFormatErrorA(nullptr, text, sizeof text, TRUE));
    EXPECT_NE(nullptr, strstr(text, "Error:    Object required")) << text;
    EXPECT_NE(nullptr, strstr(text, "Code:     80004002")) << text;
  }
}

TEST_F(GetValueTest, VariantLetterDoesNotCoerce) {
  Returns(I2(-3));
  VARIANT got;
  // The variable is deliberately not initialised with VariantInit: the store overwrites the whole
  // VARIANT without reading or clearing what was there. For the same reason a caller must clear an
  // old value first; the VT_I2 reused below owns nothing.
  memset(&got, kFill, sizeof got);
  ASSERT_EQ(S_OK, dhGetValue(u"%v", &got, object_, u".Value"));
  EXPECT_EQ(VT_I2, got.vt);
  EXPECT_EQ(-3, got.iVal);

  Returns(Bstr(u"kept"));
  ASSERT_EQ(S_OK, dhGetValue(u"v", &got, object_, u".Value"));
  ASSERT_EQ(VT_BSTR, got.vt);
  EXPECT_EQ(std::u16string(u"kept"), std::u16string(got.bstrVal));
  EXPECT_EQ(S_OK, VariantClear(&got)); /* the caller owns the string */
}

TEST_F(GetValueTest, DateLetters) {
  // The whole part counts days from 30 December 1899: 36526 is 1 January 2000, and 1520 days later
  // is 29 February 2004, a Sunday. The fraction .57326678299 of a day is 13:45:30.25.
  Returns(R8(38046.57326678299, VT_DATE));
  SYSTEMTIME st;
  memset(&st, 0, sizeof st);
  ASSERT_EQ(S_OK, dhGetValue(u"%W", &st, object_, u".Value"));
  EXPECT_EQ(2004, st.wYear);
  EXPECT_EQ(2, st.wMonth);
  EXPECT_EQ(29, st.wDay);
  EXPECT_EQ(0, st.wDayOfWeek);
  EXPECT_EQ(13, st.wHour);
  EXPECT_EQ(45, st.wMinute);
  EXPECT_EQ(30, st.wSecond);
  EXPECT_EQ(250, st.wMilliseconds);

  FILETIME ft = {};
  ASSERT_EQ(S_OK, dhGetValue(u"%f", &ft, object_, u".Value"));
  // Counted in units of 100 nanoseconds, so it keeps more than %W does: the fraction of the second
  // is .2500496 here and 250 milliseconds there.
  EXPECT_EQ(127225359302500496ull, ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);

  Returns(R8(36526.5)); /* a double coerced to VT_DATE first */
  const char* old = getenv("TZ");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string saved = old != nullptr ? old : "";
  // Fixes the zone so the expected number does not depend on the machine: noon on 1 January 2000
  // in UTC is 946684800 + 43200 = 946728000.
  setenv("TZ", "UTC0", 1);
  tzset();
  time_t t = 0;
  // An EXPECT and not an ASSERT, since leaving the test here would skip restoring the zone.
  EXPECT_EQ(S_OK, dhGetValue(u"%t", &t, object_, u".Value"));
  EXPECT_EQ(946728000, t);
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // An unset TZ is not the same as an empty one, so a variable that was missing is removed
    // again.
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(GetValueTest, FailedDateConversionIsRecordedByGetValueV) {
  // A FILETIME starts at 1601, which is day -109205 of this calendar. The value is already a
  // VT_DATE, so the coercion passes and only the store can fail, which is why the record names
  // GetValueV.
  Returns(R8(-200000.0, VT_DATE)); /* before 1601 */
  FILETIME ft = {1, 2};
  EXPECT_EQ(E_INVALIDARG, dhGetValue(u"%f", &ft, object_, u".Value"));
  EXPECT_EQ(1u, ft.dwLowDateTime); /* the conversion left it untouched */
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(std::u16string(u"GetValueV"), record->failingFunction);
  EXPECT_EQ(E_INVALIDARG, record->hresult);
}

// Here the failure comes one step earlier than in the test above: the value cannot become the type
// the letter asks for, so the store function is never called. The record names InternalInvokeV,
// and GetValueV does not replace it because the first failure wins.
TEST_F(GetValueTest, FailedCoercionStoresNothing) {
  struct {
    const OLECHAR* result_spec;
    VARIANT returned;
  } cases[] = {
      {u"%d", Bstr(u"no number")},
      {u"%e", Bstr(u"")},
      {u"%o", I4(5)},
      {u"%D", Bstr(u"not a date")},
  };
  for (auto& c : cases) {
    Returns(c.returned);
    unsigned char buffer[16];
    memset(buffer, kFill, sizeof buffer);
    // The code differs from case to case, so it is only required to be a failure and to match the
    // record.
    HRESULT hr = dhGetValue(c.result_spec, buffer, object_, u".Value");
    EXPECT_TRUE(FAILED(hr));
    for (unsigned char byte : buffer) EXPECT_EQ(kFill, byte);
    ErrorRecord* record = Record();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(hr, record->hresult);
    EXPECT_EQ(std::u16string(u"InternalInvokeV"), record->failingFunction);
    EXPECT_EQ(std::u16string(u"GetValue"), record->outerFunction);
  }
}

/* Calls dhGetValueV on a cursor over (42, 77) and reports the argument it stands on after. */
int NextArgumentAfter(const OLECHAR* result_spec, void* result, IDispatch* object,
                      const OLECHAR* callString, HRESULT* hr, ...) {
  va_list args;
  va_start(args, hr);
  *hr = dhGetValueV(result_spec, result, object, callString, &args);
  // Works because the cursor is passed by address: whatever dhGetValueV reads from it moves this
  // one too. For (42, 77) the result is 42 if nothing was consumed and 77 after one %d.
  int next = va_arg(args, int);
  va_end(args);
  return next;
}

TEST_F(GetValueTest, NoResultLetterInvokesNothing) {
  // Only one leading '%' is skipped, so "%%" and "%%d" both look up '%' itself, which is no
  // letter. For "" and "%" the look-up gets the terminator, which matches no entry either.
  const OLECHAR* result_specs[] = {u"", u"%", u"%%", u"%%d", u"m", u"%m", u"x", u"%Z", u"%1"};
  for (const OLECHAR* result_spec : result_specs) {
    dhClearErrorRecord();
    LONG value = 5;
    HRESULT hr = S_OK;
    // Still 42: the specifier is checked before the call string is processed, so no argument has
    // been taken from the cursor.
    EXPECT_EQ(42, NextArgumentAfter(result_spec, &value, object_, u".Item(%d)", &hr, 42, 77));
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ(5, value);
    ErrorRecord* record = Record();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(std::u16string(u"GetValueV"), record->failingFunction);
    // Both names are the same because dhGetValueV was called directly and is itself the public
    // operation.
    EXPECT_EQ(std::u16string(u"GetValueV"), record->outerFunction);
  }
  LONG value = 0;
  EXPECT_EQ(E_INVALIDARG, dhGetValue(nullptr, &value, object_, u".Value"));
  EXPECT_EQ(E_INVALIDARG, dhGetValue(u"%d", nullptr, object_, u".Value"));
  // Covers the whole test, as the recorder has seen none of the calls above.
  EXPECT_TRUE(object_->Calls().empty()) << "neither a look-up nor an invocation";
}

TEST_F(GetValueTest, ArgumentsAndMemberPaths) {
  Returns(I4(42));
  LONG value = 0;
  HRESULT hr = S_OK;
  // The %d in the call string takes 21, which leaves the cursor on 77.
  EXPECT_EQ(77, NextArgumentAfter(u"%d", &value, object_, u".Item(%d)", &hr, 21, 77));
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(42, value);
  actest::RecordedCall call = object_->LastInvocation();
  EXPECT_EQ(DISPATCH_METHOD | DISPATCH_PROPERTYGET, call.flags);
  EXPECT_TRUE(call.hasResult);
  ASSERT_EQ(1u, call.args.size());
  EXPECT_EQ(VT_I4, call.args[0].vt());
  EXPECT_EQ(21, call.args[0].value.lVal);

  Recorder* child = Recorder::New();
  VARIANT v = I4(1234);
  child->SetResult(v);
  object_->SetChild(child);
  // Number is read from the child, so 1234 and not the 42 of the parent shows that the path was
  // followed to its end.
  ASSERT_EQ(S_OK, dhGetValue(u"%d", &value, object_, u".Child.Number"));
  EXPECT_EQ(1234, value);
  EXPECT_EQ(2u, child->RefCount()); /* ours and the parent's: the walk released its own */
  object_->SetChild(nullptr);
  child->Release();

  EXPECT_EQ(DISP_E_UNKNOWNNAME, dhGetValue(u"%d", &value, object_, u".Missing"));
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(std::u16string(u"InvokeArray"), record->failingFunction);
  EXPECT_EQ(std::u16string(u"GetValue"), record->outerFunction);
  EXPECT_EQ(std::u16string(u"Missing"), record->memberName);
}

/* ---- the record of a whole read ------------------------------------------ */

int g_boxes;
int g_callbacks;
// Replaces the real message box, so the test does not wait for a user; it answers as if OK had
// been pressed.
int CountBox(HWND, LPCWSTR, LPCWSTR, UINT) {
  g_boxes++;
  return IDOK;
}
void CountCallback(ErrorRecord*) { g_callbacks++; }

/* Calls dhGetValueV over this call's own arguments. */
HRESULT GetValueV(const OLECHAR* result_spec, void* result, IDispatch* object,
                  const OLECHAR* callString, ...) {
  va_list args;
  va_start(args, callString);
  HRESULT hr = dhGetValueV(result_spec, result, object, callString, &args);
  va_end(args);
  return hr;
}

/*
** Whatever step of a read fails, the record keeps that step's failure and
** member, is completed with the public operation's name and call text, and
** shows one message box and calls back once; a successful read in between
** leaves the depth where it was, so the next failure completes at once.
*/
TEST_F(GetValueTest, OneCompletionPerFailingRead) {
  PlatSetMessageBoxHook(CountBox);
  ErrorOptions options = {nullptr, nullptr, TRUE, FALSE, CountCallback};
  dhSetErrorOptions(&options);
  Recorder* object = object_;
  LONG n = 0;
  // One row for each step at which a read can fail; where is the public function, a slash and the
  // failing step. .Child.Value fails on the way because no child was set, %q because it is no
  // result letter, and the null object before any member is looked up. member is empty where no
  // member was to blame.
  struct {
    const char* where;
    HRESULT hr;
    const char16_t* member;
    const char16_t* callText;
    std::function<HRESULT()> call;
  } cases[] = {
      {"GetValue/InvokeArray", DISP_E_UNKNOWNNAME, u"Missing", u".Missing",
       [&] { return dhGetValue(u"%d", &n, object, u".Missing"); }},
      {"GetValue/TraverseSubObjects", E_NOINTERFACE, u"", u".Child.Value",
       [&] { return dhGetValue(u"%d", &n, object, u".Child.Value"); }},
      {"GetValue/InvokeV", E_INVALIDARG, u"", u".Value",
       [&] { return dhGetValue(u"%d", &n, nullptr, u".Value"); }},
      {"GetValue/GetValueV", E_INVALIDARG, u"", u".Value",
       [&] { return dhGetValue(u"%q", &n, object, u".Value"); }},
      {"GetValueV/InvokeArray", DISP_E_UNKNOWNNAME, u"Missing", u".Missing(%d)",
       [&] { return GetValueV(u"%d", &n, object, u".Missing(%d)", 1); }},
      {"GetValueV/InvokeV", E_INVALIDARG, u"", u"",
       [&] { return GetValueV(u"%d", &n, nullptr, u""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // Reset for each case, so that exactly one box and one callback are counted per failing read.
    g_boxes = g_callbacks = 0;
    EXPECT_EQ(c.hr, c.call());
    EXPECT_EQ(1, g_boxes);
    EXPECT_EQ(1, g_callbacks);
    EXPECT_EQ(c.where, actest::Where());
    ErrorRecord* record = Record();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.hr, record->hresult);
    EXPECT_EQ(std::u16string(c.member), record->memberName);
    EXPECT_EQ(std::u16string(c.callText), record->callText);
    // A successful read between two failures. If it left a bracket open, the next failure would
    // count as nested and would show no box and make no callback.
    Returns(I4(7));
    EXPECT_EQ(S_OK, dhGetValue(u"%d", &n, object, u".Value"));
    EXPECT_EQ(1, g_callbacks) << "a successful read completes nothing";
  }
  // Options and hook outlast the test unless they are taken back; a later failing read would still
  // call CountCallback.
  ErrorOptions none = {};
  dhSetErrorOptions(&none);
  PlatSetMessageBoxHook(nullptr);
}

/* The server's exception information reaches the record through a read:
   its strings are taken over (the sanitizer build sees any leak). */
TEST_F(GetValueTest, ExceptionIsTakenOver) {
  object_->SetException(u"Engine", u"No access", 0, E_ACCESSDENIED);
  LONG n = 0;
  // The caller gets the general DISP_E_EXCEPTION, while the server's own code, E_ACCESSDENIED, is
  // kept in exceptionCode.
  EXPECT_EQ(DISP_E_EXCEPTION, dhGetValue(u"%d", &n, object_, u".Fail"));
  EXPECT_EQ("GetValue/InvokeArray", actest::Where());
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(std::u16string(u"Fail"), record->memberName);
  EXPECT_EQ(std::u16string(u"No access"), record->description);
  EXPECT_EQ(std::u16string(u"Engine"), record->source);
  EXPECT_EQ((DWORD)E_ACCESSDENIED, record->exceptionCode);
  EXPECT_TRUE(record->fromDispatch);
}

/* A read made from inside a server's Invoke is nested in the caller's read:
   its failure wins but does not complete the record; the outer read
   completes it once with its own call text. */
TEST_F(GetValueTest, ReadFromInsideTheServerDoesNotCompleteTheOuterRecord) {
  ErrorOptions options = {nullptr, nullptr, FALSE, FALSE, CountCallback};
  dhSetErrorOptions(&options);
  g_callbacks = 0;
  // The function given here runs while the server is handling the outer call, and the counter lets
  // the server note how many callbacks had happened by then.
  Reentrant* server = new Reentrant(
      [](IDispatch* inner) {
        LONG n = 0;
        return dhGetValue(u"%d", &n, inner, u".Nope");
      },
      &g_callbacks);
  LONG n = 0;
  // object_ travels as the %o argument and is the object the inner read fails on.
  EXPECT_EQ(DISP_E_EXCEPTION,
            dhGetValue(u"%d", &n, server, u".Reenter(%o)", static_cast<IDispatch*>(object_)));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, server->innerResult);
  EXPECT_FALSE(server->completedInside);
  EXPECT_EQ(0, server->callbacksInside);
  EXPECT_EQ(1, g_callbacks);
  EXPECT_EQ("GetValue/InvokeArray", actest::Where());
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  // The caller was told DISP_E_EXCEPTION, but the record keeps the inner failure that came first;
  // only the call text is that of the outer read.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, record->hresult);
  EXPECT_EQ(std::u16string(u"Nope"), record->memberName);
  EXPECT_EQ(std::u16string(u".Reenter(%o)"), record->callText);
  EXPECT_EQ(nullptr, record->description) << "the outer exception's strings are not kept";
  server->Release();
  ErrorOptions none = {};
  dhSetErrorOptions(&none);
}

TEST(BstrToAnsiTest, Conversions) {
  char* out = (char*)"untouched";
  // Nothing can be returned through a null output pointer, so this is an error even though the
  // text is valid. A null text on the next line is no error: it gives a null string.
  EXPECT_EQ(E_INVALIDARG, dhBstrToAnsi(u"x", nullptr));
  EXPECT_EQ(S_OK, dhBstrToAnsi(nullptr, &out));
  EXPECT_EQ(nullptr, out);

  ASSERT_EQ(S_OK, dhBstrToAnsi(u"", &out)); /* an allocated empty string, not null */
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(0, out[0]);
  // For an empty text the conversion reports 1 byte, the terminator, so a string of length 0 is
  // allocated.
  EXPECT_EQ(0u, SysStringByteLen((BSTR)out));
  SysFreeString((BSTR)out);

  ASSERT_EQ(S_OK, dhBstrToAnsi(u"A\u20ACz", &out)); /* three bytes for the euro sign */
  EXPECT_STREQ(
      "A\xE2\x82\xAC"
      "z",
      out);
  // One byte for A, three for the euro sign and one for z; the terminator is not counted.
  EXPECT_EQ(5u, SysStringByteLen((BSTR)out));
  SysFreeString((BSTR)out);
}

TEST(BstrToAnsiTest, AllocationFailure) {
  char* out = (char*)"untouched";
  // Fails the only allocation of the function, the one for the new string. out was set to null on
  // entry, so the caller does not keep its old pointer.
  PlatFailAllocation(1, FALSE);
  HRESULT hr = dhBstrToAnsi(u"text", &out);
  PlatFailAllocation(0, FALSE);
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ(nullptr, out);
}

}  // namespace
