/*
** Tests of the call engine: call strings, specifiers, argument slots, the
** member walk, result coercion, reference counts and object creation.
*/
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "autocall/autocall.h"
#include "autocall/testing/recorder.h"
#include "autocall/testing/records.h"
#include "autocall/testing/reentrant.h"
#include "platform/registry.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"

using actest::RecordedArg;
using actest::RecordedCall;
using actest::Recorder;
using actest::Reentrant;
using actest::Text;
using actest::Utf8;

using actest::Record;
using actest::Where;

namespace {

/* A fresh recorder per test; every test ends with its reference count back
   at the creator's one reference. */
class InvokeTest : public ::testing::Test {
 protected:
  // Runs before each test's body. The record is cleared first, so a failure left by an earlier
  // test cannot show up in Record() or Where().
  void SetUp() override {
    dhClearErrorRecord();
    // The second argument sets the flag that FillSpecifier reads for 'T'. With FALSE, "%T" takes
    // its argument as ANSI text like "%s"; the "T as S" row turns the flag on for one call.
    dhStartup(FALSE, FALSE);
    obj = Recorder::New();
  }
  void TearDown() override {
    // Ends allocation failure first, in case a test left through a failed ASSERT while it was
    // still armed; the flag behind "%T" is put back for the same reason.
    PlatFailAllocation(0, FALSE);
    dhStartup(FALSE, FALSE);
    // The count has to be read before Release, which gives up the creator's reference; after that
    // the object may be gone.
    EXPECT_EQ(1u, obj->RefCount()) << "the caller's object lost or gained a reference";
    obj->Release();
    dhClearErrorRecord();
  }
  // The fixture owns one reference. Tests pass the pointer on as a borrowed one and drop with
  // SetChild or SetResult what they made it hold.
  Recorder* obj = nullptr;
};

/* Calls dhCallMethodV and then takes the next int from the same list, to
   show where the call left the caller's cursor. */
HRESULT CallThenNext(int* next, IDispatch* object, const OLECHAR* callString, ...) {
  // The list goes to dhCallMethodV by pointer, so what the engine takes from it moves this
  // function's own cursor too. The argument behind the last one taken must be an int, or the
  // va_arg below would read it with the wrong type.
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = dhCallMethodV(object, callString, &ap);
  *next = va_arg(ap, int);
  va_end(ap);
  return hr;
}

// Each call string should lead to a single look-up, whose name is the text up to the first '(', '
// ', '=' or '%'. For ".Name x(y)=z" the blank ends the name, and the rest holds no '%', so it is
// skipped.
TEST_F(InvokeTest, MemberNameEndings) {
  struct {
    const char16_t* callString;
    const char16_t* member;
  } cases[] = {
      {u".ClearAll()", u"ClearAll"},
      {u"ClearAll()", u"ClearAll"},
      {u".Zoom            = %d", u"Zoom"},
      {u".Zoom=%d", u"Zoom"},
      {u".Zoom%d", u"Zoom"},
      {u".Title(%d)", u"Title"},
      {u".Method", u"Method"},
      {u".Name x(y)=z", u"Name"},
      {u" Name", u""}, /* leading blanks are not skipped */
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.callString));
    obj->ClearCalls();
    // A copy to compare with afterwards. The engine writes NULs at name ends and dots, which must
    // happen in its working copy and not in the caller's text.
    std::u16string before = c.callString;
    // Both flags are given so that one call serves the put and the method forms. The outcome is
    // ignored, since a row such as " Name" looks up an empty name; the look-up is what counts.
    // Rows without "%d" leave the 5 unread.
    dhInvoke(DISPATCH_PROPERTYPUT | DISPATCH_METHOD, VT_EMPTY, nullptr, obj, c.callString, 5);
    EXPECT_EQ(before, Text(c.callString)) << "the caller's call string was written";
    std::vector<RecordedCall> lookups = obj->Lookups();
    // A leading dot makes no cut, so none of these strings has an intermediate segment, and one
    // look-up is all there may be.
    ASSERT_EQ(1u, lookups.size());
    EXPECT_EQ(c.member, lookups[0].name);
    EXPECT_EQ(1u, lookups[0].nameCount);
    EXPECT_TRUE(lookups[0].iidNull);
    // The value of LOCALE_USER_DEFAULT, which InvokeMember passes to both GetIDsOfNames and
    // Invoke.
    EXPECT_EQ((LCID)0x400, lookups[0].lcid);
  }
}

// With no specifier the argument count is 0 and the engine passes a null array. No named argument
// may appear either, because DISPID_PROPERTYPUT is added just for the two put types.
TEST_F(InvokeTest, MethodWithoutArguments) {
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR(".ClearAll()")));
  RecordedCall call = obj->LastInvocation();
  EXPECT_EQ(u"ClearAll", call.name);
  EXPECT_EQ(DISPATCH_METHOD, call.flags);
  EXPECT_TRUE(call.args.empty());
  EXPECT_TRUE(call.named.empty());
  EXPECT_FALSE(call.hasResult);
  EXPECT_TRUE(call.iidNull);
  EXPECT_EQ((LCID)0x400, call.lcid);
  // A success leaves no record: the steps note failures alone, and SetUp removed what was there.
  EXPECT_EQ(nullptr, Record());
}

// Both put types must name their value with DISPID_PROPERTYPUT, the by-reference one included; the
// two differ in the flag that reaches Invoke. Servers expect a property's new value under that
// identifier.
TEST_F(InvokeTest, PutPassesTheValueAsNamedArgument) {
  struct {
    const char* label;
    std::function<HRESULT(IDispatch*)> call;
    WORD flags;
  } cases[] = {
      {"PutValue", [](IDispatch* o) { return dhPutValue(o, OLESTR(".Zoom            = %d"), 2); },
       DISPATCH_PROPERTYPUT},
      {"PutRef", [](IDispatch* o) { return dhPutRef(o, OLESTR(".Zoom = %d"), 2); },
       DISPATCH_PROPERTYPUTREF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(S_OK, c.call(obj));
    RecordedCall call = obj->LastInvocation();
    EXPECT_EQ(u"Zoom", call.name);
    EXPECT_EQ(c.flags, call.flags);
    ASSERT_EQ(1u, call.args.size());
    EXPECT_EQ(VT_I4, call.args[0].vt());
    EXPECT_EQ(2, call.args[0].value.lVal);
    EXPECT_EQ(std::vector<DISPID>{DISPID_PROPERTYPUT}, call.named);
  }
}

// Slots are filled from 24 down, so the array handed to Invoke starts with the last argument. Here
// "%o" lands in slot 24 and "%b" in slot 23, and the array begins at slot 23, which makes the
// boolean args[0].
TEST_F(InvokeTest, ArgumentsArriveLastFirst) {
  Recorder* other = Recorder::New();
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR(".GenerateOEBFF(%o, %b)"), (IDispatch*)other, TRUE));
  RecordedCall call = obj->LastInvocation();
  ASSERT_EQ(2u, call.args.size());
  EXPECT_EQ(VT_BOOL, call.args[0].vt());
  EXPECT_EQ(VARIANT_TRUE, call.args[0].value.boolVal);
  EXPECT_EQ(VT_DISPATCH, call.args[1].vt());
  EXPECT_EQ((IDispatch*)other, call.args[1].value.pdispVal);
  // "%o" is borrowed: its slot is not marked as owned, so the engine neither adds a reference nor
  // clears one away.
  EXPECT_EQ(1u, other->RefCount());
  other->Release();

  // "%m" fills a slot but takes nothing from the argument list, so 1 and 3 belong to the two "%d".
  // The array then reads 3, missing, 1.
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR(".Method(%d, %m, %d)"), 1, 3));
  call = obj->LastInvocation();
  ASSERT_EQ(3u, call.args.size());
  EXPECT_EQ(3, call.args[0].value.lVal);
  EXPECT_EQ(VT_ERROR, call.args[1].vt());
  EXPECT_EQ(DISP_E_PARAMNOTFOUND, call.args[1].value.scode);
  EXPECT_EQ(1, call.args[2].value.lVal);
}

/* One row per specifier: the call, and what the object must have seen. */
struct SpecifierCase {
  const char* label;
  // A callable, because the type of the variadic argument differs from row to row and must be
  // fixed where the call is written.
  std::function<HRESULT(IDispatch*)> call;
  // The type the slot must carry, compared before check looks at the value.
  VARTYPE vt;
  // Looks at the one recorded argument after the call has returned, so it also sees whether
  // something the caller owns survived.
  std::function<void(const RecordedArg&)> check;
};

// File-level because the lambdas of the table capture nothing. EverySpecifier sets this and the
// VARIANT below before it runs the rows, and frees the BSTR after them.
BSTR g_callerBstr;
VARIANT g_callerVariant;

// Builds the table of all specifier letters, with extra rows where a letter has two outcomes. "%p"
// gives VT_I4 for -7, while 0x123456789 lies above INT32_MAX and gives VT_I8; null texts give a
// null BSTR and still succeed.
std::vector<SpecifierCase> SpecifierCases() {
  // Static, since the rows use it after this function has returned. Noon on the first day of 2000
  // is day 36526 plus half a day, hence the 36526.5 expected for "%W".
  static const SYSTEMTIME kNewYear2000 = {2000, 1, 6, 1, 12, 0, 0, 0};
  // The low half comes first in a FILETIME, so the two numbers stand in the reverse of their
  // reading order.
  static const FILETIME kFileTime = {0x256D4000u, 0x01BF53EBu}; /* 2000-01-01 00:00 */
  return {
      {"d", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%d)"), -5); }, VT_I4,
       [](const RecordedArg& a) { EXPECT_EQ(-5, a.value.lVal); }},
      {"u", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%u)"), 4000000000u); },
       VT_UI4, [](const RecordedArg& a) { EXPECT_EQ(4000000000u, a.value.ulVal); }},
      {"p small", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%p)"), (intptr_t)-7); },
       VT_I4, [](const RecordedArg& a) { EXPECT_EQ(-7, a.value.lVal); }},
      {"p wide",
       [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%p)"), (intptr_t)0x123456789LL); },
       VT_I8, [](const RecordedArg& a) { EXPECT_EQ(0x123456789LL, a.value.llVal); }},
      {"b 2", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%b)"), 2); }, VT_BOOL,
       [](const RecordedArg& a) { EXPECT_EQ(VARIANT_TRUE, a.value.boolVal); }},
      {"b 0", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%b)"), 0); }, VT_BOOL,
       [](const RecordedArg& a) { EXPECT_EQ(VARIANT_FALSE, a.value.boolVal); }},
      {"e", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%e)"), 2.5); }, VT_R8,
       [](const RecordedArg& a) { EXPECT_EQ(2.5, a.value.dblVal); }},
      {"D", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%D)"), (DATE)45000.25); },
       VT_DATE, [](const RecordedArg& a) { EXPECT_EQ(45000.25, a.value.date); }},
      {"s", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%s)"), "ch1.html"); },
       VT_BSTR, [](const RecordedArg& a) { EXPECT_EQ(u"ch1.html", a.text); }},
      {"s non-ASCII",
       [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%s)"), "K\xc3\xa4se"); }, VT_BSTR,
       [](const RecordedArg& a) { EXPECT_EQ(u"K\u00e4se", a.text); }},
      {"s null",
       [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%s)"), (const char*)nullptr); },
       VT_BSTR, [](const RecordedArg& a) { EXPECT_TRUE(a.nullBstr); }},
      {"S", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%S)"), u"wide"); }, VT_BSTR,
       [](const RecordedArg& a) { EXPECT_EQ(u"wide", a.text); }},
      {"S null",
       [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%S)"), (const OLECHAR*)nullptr); },
       VT_BSTR, [](const RecordedArg& a) { EXPECT_TRUE(a.nullBstr); }},
      {"T as s", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%T)"), "ansi"); },
       VT_BSTR, [](const RecordedArg& a) { EXPECT_EQ(u"ansi", a.text); }},
      {"T as S",
       [](IDispatch* o) {
         // The flag has to be on before the call string is parsed; otherwise the wide text would
         // be converted as ANSI bytes. It is put back before the row returns, because later rows
         // share the setting.
         dhStartup(FALSE, TRUE);
         HRESULT hr = dhCallMethod(o, OLESTR(".Method(%T)"), u"wide");
         dhStartup(FALSE, FALSE);
         return hr;
       },
       VT_BSTR, [](const RecordedArg& a) { EXPECT_EQ(u"wide", a.text); }},
      {"B", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%B)"), g_callerBstr); },
       VT_BSTR,
       [](const RecordedArg& a) {
         EXPECT_EQ(g_callerBstr, a.value.bstrVal); /* the caller's own BSTR */
         EXPECT_EQ(u"caller", Text(g_callerBstr)); /* and not freed */
       }},
      {"o", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%o)"), o); }, VT_DISPATCH,
       [](const RecordedArg& a) { EXPECT_NE(nullptr, a.value.pdispVal); }},
      {"O", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%O)"), (IUnknown*)o); },
       VT_UNKNOWN, [](const RecordedArg& a) { EXPECT_NE(nullptr, a.value.punkVal); }},
      {"v", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%v)"), &g_callerVariant); },
       VT_I2,
       [](const RecordedArg& a) {
         EXPECT_EQ(0, memcmp(&a.value, &g_callerVariant, sizeof(VARIANT)));
       }},
      {"m", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%m)")); }, VT_ERROR,
       [](const RecordedArg& a) { EXPECT_EQ(DISP_E_PARAMNOTFOUND, a.value.scode); }},
      {"W", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%W)"), &kNewYear2000); },
       VT_DATE, [](const RecordedArg& a) { EXPECT_NEAR(36526.5, a.value.date, 1e-6); }},
      {"f", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%f)"), &kFileTime); },
       VT_DATE, [](const RecordedArg& a) { EXPECT_NEAR(36526.0, a.value.date, 1e-6); }},
      {"t", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Method(%t)"), (time_t)86400); },
       VT_DATE, [](const RecordedArg& a) { EXPECT_DOUBLE_EQ(25570.0, a.value.date); }},
  };
}

// Runs the rows against one recorder. The calls are cleared per row so that LastInvocation belongs
// to the row at hand, and the count is asserted before args[0] is read.
TEST_F(InvokeTest, EverySpecifier) {
  g_callerBstr = SysAllocString(u"caller");
  // An I2 is used because no other letter produces that type: the slot can have it only by taking
  // over the caller's VARIANT whole.
  g_callerVariant = vtest::I2(321);
  g_callerVariant.wReserved1 = 0x5a5a; /* copied byte for byte */
  for (const SpecifierCase& c : SpecifierCases()) {
    SCOPED_TRACE(c.label);
    obj->ClearCalls();
    ASSERT_EQ(S_OK, c.call(obj)) << Where();
    RecordedCall call = obj->LastInvocation();
    ASSERT_EQ(1u, call.args.size());
    EXPECT_EQ(c.vt, call.args[0].vt());
    c.check(call.args[0]);
  }
  SysFreeString(g_callerBstr);
}

// A bad specifier fails the call before any look-up, since arguments are parsed ahead of
// GetIDsOfNames. The letter may be ')', the terminator, a second '%' or an unknown one. In the
// "%s, %v" row the null VARIANT pointer is refused after the BSTR for "str" was made, so that BSTR
// has to be freed on the way out.
TEST_F(InvokeTest, RefusedSpecifiers) {
  struct {
    const char16_t* callString;
  } cases[] = {{u".Method(%)"},  {u".Method%"},        {u".Method(%%)"},     {u".Method(%x)"},
               {u".Method(%1)"}, {u".Method(%d, %q)"}, {u".Method(%s, %i)"}, {u".Method(%s, %v)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.callString));
    obj->ClearCalls();
    dhClearErrorRecord();
    EXPECT_EQ(E_INVALIDARG, dhCallMethod(obj, c.callString, "str", (VARIANT*)nullptr));
    EXPECT_TRUE(obj->Calls().empty()) << "nothing may be invoked";
    // Where() gives the outermost operation, then the step that failed. The steps around
    // CreateArgumentArray end with the same failure but do not replace its name.
    EXPECT_EQ("CallMethod/CreateArgumentArray", Where());
  }
}

// A caller of the V functions may go on reading its list after the call, so the cursor must have
// moved by exactly the arguments that were taken, on success and on failure.
TEST_F(InvokeTest, CursorStandsBehindTheLastArgumentTaken) {
  int next = 0;
  EXPECT_EQ(S_OK, CallThenNext(&next, obj, OLESTR(".Method(%d, %s, %e)"), 1, "x", 2.0, 77));
  EXPECT_EQ(77, next);
  /* refused: the argument behind the refused specifier is not taken */
  EXPECT_EQ(E_INVALIDARG, CallThenNext(&next, obj, OLESTR(".Method(%d, %q, %d)"), 1, 55, 66));
  // "%d" took the 1 and "%q" took nothing, so the next int is 55.
  EXPECT_EQ(55, next);
  /* arguments of an intermediate segment come first */
  Recorder* child = Recorder::New();
  // The local VARIANT is cleared right after SetResult, so from there on the recorder's own copy
  // keeps the child available as the value of ".Item".
  VARIANT childValue = vtest::Object(child);
  obj->SetResult(childValue);
  VariantClear(&childValue);
  // The path is walked from the left with one shared cursor: ".Item(%d)" is parsed and invoked
  // with 7 before ".Zoom(%d)" takes 9, which leaves 88.
  EXPECT_EQ(S_OK, CallThenNext(&next, obj, OLESTR(".Item(%d).Zoom(%d)"), 7, 9, 88));
  EXPECT_EQ(88, next);
  EXPECT_EQ(7, obj->LastInvocation().args.at(0).value.lVal);
  EXPECT_EQ(9, child->LastInvocation().args.at(0).value.lVal);
  // VariantClear left childValue as VT_EMPTY, so setting it again makes the recorder drop its
  // reference to the child. Without this the count below would not be 1.
  obj->SetResult(childValue); /* empty again */
  EXPECT_EQ(1u, child->RefCount());
  child->Release();
}

/* 25 or 26 copies of arg, passed through dhCallMethod. */
#define ARGS5(a) a, a, a, a, a
// A macro because the number of variadic arguments is fixed when the call is compiled. The
// argument is evaluated 25 times, so it should have no side effects.
#define ARGS25(a) ARGS5(a), ARGS5(a), ARGS5(a), ARGS5(a), ARGS5(a)

// Specifiers(3, u"%d") gives ".Method(%d, %d, %d)". The commas and blanks are for the reader; the
// parser skips whatever stands between one specifier and the next '%'.
std::u16string Specifiers(int count, const char16_t* specifier) {
  std::u16string text = u".Method(";
  for (int i = 0; i < count; i++) text += (i ? u", " : u"") + std::u16string(specifier);
  return text + u")";
}

// Checks the limit of kArgumentSlots from both sides, counting allocations to show how far the
// parser got.
TEST_F(InvokeTest, TwentyFiveSlotsPerSegment) {
  // A first call gets one-time allocations out of the way, so that the difference counted below is
  // the BSTRs alone.
  dhCallMethod(obj, OLESTR(".Method(%s)"), "warm up");
  unsigned long before = PlatAllocationCount();
  ASSERT_EQ(S_OK, dhCallMethod(obj, Specifiers(25, u"%s").c_str(), ARGS25("a")));
  EXPECT_EQ(25u, PlatAllocationCount() - before) << "one BSTR per %s";
  EXPECT_EQ(25u, obj->LastInvocation().args.size());

  /* the 26th fails after the 25 BSTRs are made, and frees them (ASan checks
     for leaks); nothing is invoked */
  dhCallMethod(obj, OLESTR(".Nope()")); /* the record exists: reused, not allocated */
  obj->ClearCalls();
  before = PlatAllocationCount();
  // The first 25 specifiers fill slots 24 to 0. The 26th is refused by the count test before its
  // letter is looked at, so no 26th BSTR is made and the difference stays at 25.
  EXPECT_EQ(E_INVALIDARG, dhCallMethod(obj, Specifiers(26, u"%s").c_str(), ARGS25("a"), "a"));
  EXPECT_EQ(25u, PlatAllocationCount() - before);
  EXPECT_TRUE(obj->Calls().empty());
  EXPECT_EQ("CallMethod/CreateArgumentArray", Where());

  /* the order of 25 integers */
  ASSERT_EQ(S_OK, dhCallMethod(obj, Specifiers(25, u"%d").c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25));
  RecordedCall call = obj->LastInvocation();
  ASSERT_EQ(25u, call.args.size());
  // The k-th value goes to slot 25 - k: 1 is in slot 24 and 25 in slot 0. With all slots in use
  // the array starts at slot 0, so args[0] is 25 and args[24] is 1.
  for (int i = 0; i < 25; i++) EXPECT_EQ(25 - i, call.args[i].value.lVal);
}

// The working copy holds 512 characters with the terminator, so 511 is the longest call string
// that fits.
TEST_F(InvokeTest, CallStringLengthLimit) {
  std::u16string base = u".Zoom = %d";
  // The base has 10 characters and gets 501 blanks. Blanks behind the last specifier change
  // nothing, as the parser just looks for another '%'.
  std::u16string fits = base + std::u16string(511 - base.size(), u' ');
  ASSERT_EQ(511u, fits.size());
  EXPECT_EQ(S_OK, dhPutValue(obj, fits.c_str(), 3));
  EXPECT_EQ(3, obj->LastInvocation().args.at(0).value.lVal);

  obj->ClearCalls();
  // With 512 characters the terminator falls behind the copy's last place, and CopyCallString
  // gives up. That is before the object is touched, so not even a look-up is recorded.
  std::u16string tooLong = fits + u" ";
  EXPECT_EQ(E_INVALIDARG, dhPutValue(obj, tooLong.c_str(), 3));
  EXPECT_TRUE(obj->Calls().empty());
  EXPECT_EQ("PutValue/InvokeV", Where());
  std::u16string cut = Text(Record()->callText);
  // The record keeps the first 255 characters of the caller's text, even for a string that was
  // refused for its length.
  EXPECT_EQ(tooLong.substr(0, 255), cut);
}

// InvokeCallString checks its pointers before anything else. The second call has a good object and
// text, so the null list pointer alone causes its failure.
TEST_F(InvokeTest, InvalidArgumentsToInvokeV) {
  va_list* none = nullptr;
  EXPECT_EQ(E_INVALIDARG, dhInvokeV(DISPATCH_METHOD, VT_EMPTY, nullptr, obj, nullptr, none));
  // dhInvokeV opens the bracket and does the work without an inner step for this check, so its
  // name stands in both places. Through dhCallMethod the same failure is noted by the InvokeV step
  // under an outer CallMethod.
  EXPECT_EQ("InvokeV/InvokeV", Where());
  EXPECT_EQ(E_INVALIDARG, dhInvokeV(DISPATCH_METHOD, VT_EMPTY, nullptr, obj, u".x", none));
  EXPECT_EQ(E_INVALIDARG, dhCallMethod(nullptr, OLESTR(".ClearAll()")));
  EXPECT_EQ("CallMethod/InvokeV", Where());
  EXPECT_EQ(u".ClearAll()", Text(Record()->callText));
}

TEST_F(InvokeTest, LeadingDots) {
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR("ClearAll()")));
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR(".ClearAll()")));
  std::vector<RecordedCall> calls = obj->Invocations();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(calls[0].id, calls[1].id);

  /* two dots: an empty first segment goes to GetIDsOfNames */
  obj->ClearCalls();
  // The first dot is skipped and the second becomes a cut, so the path is an empty segment
  // followed by "ClearAll()". The empty name is unknown to the object and the walk stops there,
  // which is why there is a single look-up.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dhCallMethod(obj, OLESTR("..ClearAll()")));
  ASSERT_EQ(1u, obj->Lookups().size());
  EXPECT_EQ(u"", obj->Lookups()[0].name);
  EXPECT_EQ("CallMethod/InvokeArray", Where());
}

/* A chain obj -> a -> b built through "Child". */
TEST_F(InvokeTest, MemberWalk) {
  // The test keeps its own reference to both children, so their calls and counts can still be read
  // after the links between the objects are cut.
  Recorder* a = Recorder::New();
  Recorder* b = Recorder::New();
  obj->SetChild(a);
  a->SetChild(b);
  ASSERT_EQ(S_OK, dhPutValue(obj, OLESTR(".Child.Zoom = %d"), 4));
  RecordedCall get = obj->LastInvocation();
  EXPECT_EQ(u"Child", get.name);
  // Segments before the last are fetched with both flags, so a member may be a method or a
  // property. The last one gets just the flag of the public operation.
  EXPECT_EQ(DISPATCH_METHOD | DISPATCH_PROPERTYGET, get.flags);
  EXPECT_TRUE(get.hasResult);
  EXPECT_EQ(4, a->LastInvocation().args.at(0).value.lVal);
  EXPECT_EQ(DISPATCH_PROPERTYPUT, a->LastInvocation().flags);

  // Two fetches lead from obj over a to b, and the method with its argument reaches b alone.
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR("Child.Child.AddSourceFile(%s)"), "ch2.html"));
  EXPECT_EQ(u"ch2.html", b->LastInvocation().args.at(0).text);

  /* a '.' behind a '(' still ends the segment */
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR(".Child(%d).Method"), 6));
  EXPECT_EQ(6, obj->LastInvocation().args.at(0).value.lVal);
  EXPECT_EQ(u"Method", a->LastInvocation().name);

  /* a null object in the middle */
  a->SetChild(nullptr);
  b->ClearCalls();
  dhClearErrorRecord();
  EXPECT_EQ(E_NOINTERFACE, dhPutValue(obj, OLESTR(".Child.Child.Zoom = %d"), 4));
  EXPECT_EQ("PutValue/TraverseSubObjects", Where());
  EXPECT_TRUE(b->Calls().empty());
  OLECHAR text[512];
  dhFormatErrorW(nullptr, text, 512, TRUE);
  EXPECT_NE(std::u16string::npos, Text(text).find(u"Error:    Object required\r\n"));

  /* an unknown member in the middle */
  dhClearErrorRecord();
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dhPutValue(obj, OLESTR(".Nothing.Zoom = %d"), 4));
  EXPECT_EQ("PutValue/InvokeArray", Where());
  // The recorded member is the segment that failed, cut out of the path, and not the whole call
  // string.
  EXPECT_EQ(u"Nothing", Text(Record()->memberName));

  // Cuts the link before the counts are read; a count above 1 would then be a reference that the
  // walk took and did not give back.
  obj->SetChild(nullptr);
  EXPECT_EQ(1u, a->RefCount());
  EXPECT_EQ(1u, b->RefCount());
  a->Release();
  b->Release();
}

// Intermediate values are asked for as VT_DISPATCH. The text is returned successfully and then
// cannot be converted, so the failure belongs to InternalInvokeV and not to InvokeArray.
TEST_F(InvokeTest, IntermediateValueThatIsNoObject) {
  VARIANT text = vtest::Bstr(u"not an object");
  obj->SetResult(text);
  VariantClear(&text);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, dhPutValue(obj, OLESTR(".Item.Zoom = %d"), 1));
  EXPECT_EQ("PutValue/InternalInvokeV", Where());
}

// The server's value is converted after a successful invocation, unless VT_EMPTY was asked for or
// the type already fits. If the conversion fails the result is cleared, so the caller gets
// VT_EMPTY and not the unconverted value: 1e300 does not fit an I4 and overflows.
TEST_F(InvokeTest, ResultCoercion) {
  struct {
    const char* label;
    VARIANT returned;
    // VT_EMPTY asks for the value as the server returned it.
    VARTYPE asked;
    HRESULT hr;
    // The type left in the caller's VARIANT after the call, failures included.
    VARTYPE vt;
    const char16_t* text; /* VT_BSTR results */
  } cases[] = {
      {"I4 as BSTR", {{{VT_I4, 0, 0, 0, {.lVal = 42}}}}, VT_BSTR, S_OK, VT_BSTR, u"42"},
      {"I4 as is", {{{VT_I4, 0, 0, 0, {.lVal = 42}}}}, VT_EMPTY, S_OK, VT_I4, nullptr},
      {"bool as BSTR",
       {{{VT_BOOL, 0, 0, 0, {.boolVal = VARIANT_TRUE}}}},
       VT_BSTR,
       S_OK,
       VT_BSTR,
       u"True"},
      {"R8 as I4", {{{VT_R8, 0, 0, 0, {.dblVal = 2.5}}}}, VT_I4, S_OK, VT_I4, nullptr},
      {"date as I4 fails",
       {{{VT_R8, 0, 0, 0, {.dblVal = 1e300}}}},
       VT_I4,
       DISP_E_OVERFLOW,
       VT_EMPTY,
       nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    dhClearErrorRecord();
    obj->SetResult(c.returned);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(c.hr, dhInvoke(DISPATCH_PROPERTYGET, c.asked, &result, obj, OLESTR(".Number")));
    EXPECT_EQ(c.vt, result.vt);
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, Text(result.bstrVal));
    }
    if (FAILED(c.hr)) {
      // The member was invoked without error, so the record names the step that converts.
      EXPECT_EQ("Invoke/InternalInvokeV", Where());
    }
    VariantClear(&result);
  }
  /* a text that is no number */
  VARIANT word = vtest::Bstr(u"abc");
  obj->SetResult(word);
  VariantClear(&word);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, dhInvoke(DISPATCH_PROPERTYGET, VT_I4, &result, obj, u".Text"));
  // The server's text was already in the result when the conversion failed; clearing it frees that
  // BSTR as well as resetting the type.
  EXPECT_EQ(VT_EMPTY, result.vt);
}

// InvokeMember initializes the result after GetIDsOfNames has succeeded, and a bad specifier fails
// even earlier. In both cases the caller's 99 must still be there.
TEST_F(InvokeTest, ResultUntouchedUntilTheMemberIsResolved) {
  VARIANT result = vtest::I4(99);
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dhInvoke(DISPATCH_PROPERTYGET, VT_EMPTY, &result, obj, u".Nope"));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(E_INVALIDARG, dhInvoke(DISPATCH_PROPERTYGET, VT_EMPTY, &result, obj, u".Zoom(%q)"));
  EXPECT_EQ(99, result.lVal);
}

/* The failure each operation records: outermost and failing function. */
TEST_F(InvokeTest, RecordedFunctionNames) {
  struct {
    const char* where;
    std::function<HRESULT(IDispatch*)> call;
  } cases[] = {
      {"CallMethod/InvokeArray", [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Nope()")); }},
      {"PutValue/InvokeArray", [](IDispatch* o) { return dhPutValue(o, OLESTR(".Nope = %d"), 1); }},
      {"PutRef/InvokeArray", [](IDispatch* o) { return dhPutRef(o, OLESTR(".Nope = %o"), o); }},
      {"Invoke/InvokeArray",
       [](IDispatch* o) { return dhInvoke(DISPATCH_METHOD, VT_EMPTY, nullptr, o, u".Nope"); }},
      {"CallMethodV/InvokeArray",
       [](IDispatch* o) {
         // CallThenNext needs a place for the int it reads after the call; the trailing 0 supplies
         // that int, and its value is not looked at.
         int next;
         return CallThenNext(&next, o, OLESTR(".Nope()"), 0);
       }},
      {"InvokeArray/InvokeArray",
       [](IDispatch* o) {
         return dhInvokeArray(DISPATCH_METHOD, nullptr, 0, o, u"Nope", nullptr);
       }},
      {"CallMethod/CreateArgumentArray",
       [](IDispatch* o) { return dhCallMethod(o, OLESTR(".ClearAll(%Z)")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    dhClearErrorRecord();
    EXPECT_TRUE(FAILED(c.call(obj)));
    EXPECT_EQ(c.where, Where());
    ErrorRecord* record = Record();
    EXPECT_TRUE(record->completed);
    // The search starts at position 3 to pass over an outermost name at the front. In
    // "InvokeArray/InvokeArray" it therefore finds the second name, the failing step.
    bool dispatch = std::string(c.where).find("InvokeArray", 3) != std::string::npos;
    // The flag is set once InvokeMember has accepted its arguments and turns to the object. A
    // specifier error comes before that, so it must be recorded as not from IDispatch.
    EXPECT_EQ(dispatch ? TRUE : FALSE, record->fromDispatch);
  }
}

TEST_F(InvokeTest, UnknownMemberRendersAsTheSpecExample) {
  // The blanks before '=' must come back in the Member line: the record takes the caller's call
  // string, while the quoted name in the Error line is the cut segment.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dhPutValue(obj, OLESTR(".Missing         = %d"), 2));
  char text[1024];
  ASSERT_EQ(S_OK, dhFormatErrorA(nullptr, text, sizeof text, TRUE));
  EXPECT_STREQ(
      "Member:   .Missing         = %d\r\nFunction: PutValue\r\nError In: InvokeArray\r\n"
      "Error:    Object doesn't support this property or method: 'Missing'\r\n"
      "Code:     80020006\r\nSource:   IDispatch Interface",
      text);
}

// Follows the exception information from the server's Invoke into the record. A server reports its
// code in either wCode or scode, and exceptionCode has to carry whichever was set.
TEST_F(InvokeTest, ServerExceptionReachesTheRecord) {
  struct {
    const char* label;
    WORD wCode;
    SCODE scode;
    // When true, the strings come from the deferred fill-in, so the record must show "Deferred
    // source" in place of "Engine".
    bool deferred;
    DWORD code;
    const char16_t* source;
    const char16_t* description;
  } cases[] = {
      {"scode", 0, E_ACCESSDENIED, false, (DWORD)E_ACCESSDENIED, u"Engine", u"No access"},
      {"wCode", 1001, 0, false, 1001, u"Engine", u"No access"},
      {"deferred", 0, E_FAIL, true, (DWORD)E_FAIL, u"Deferred source", u"Deferred description"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dhClearErrorRecord();
    obj->SetException(u"Engine", u"No access", c.wCode, c.scode, c.deferred);
    EXPECT_EQ(DISP_E_EXCEPTION, dhCallMethod(obj, OLESTR(".Fail(%s)"), "arg"));
    ErrorRecord* record = Record();
    EXPECT_EQ("CallMethod/InvokeArray", Where());
    EXPECT_EQ(c.code, record->exceptionCode);
    EXPECT_EQ(c.source, Text(record->source));
    EXPECT_EQ(c.description, Text(record->description));
    EXPECT_EQ(u"Fail", Text(record->memberName));
  }
}

TEST_F(InvokeTest, TypeMismatchCarriesTheArgumentIndex) {
  obj->SetMismatchIndex(1);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, dhCallMethod(obj, OLESTR(".Mismatch(%d, %d)"), 1, 2));
  // The index counts in the array as Invoke got it, last argument first. With two arguments, 1 is
  // the first one written, and it is recorded without being turned round.
  EXPECT_EQ(1u, Record()->argErrorIndex);
  OLECHAR text[512];
  dhFormatErrorW(nullptr, text, 512, TRUE);
  EXPECT_NE(std::u16string::npos,
            Text(text).find(u"Error:    Type mismatch: 'Mismatch'. Argument Index: 1\r\n"));
}

// Refusals come first: no object, no name, and a count of 1 without an array. A count of 0 with a
// null array is fine, as the last call shows.
TEST_F(InvokeTest, InvokeArrayChecksItsArguments) {
  VARIANT arg = vtest::I4(8);
  EXPECT_EQ(E_INVALIDARG, dhInvokeArray(DISPATCH_METHOD, nullptr, 0, nullptr, u"Zoom", nullptr));
  EXPECT_EQ(E_INVALIDARG, dhInvokeArray(DISPATCH_METHOD, nullptr, 0, obj, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhInvokeArray(DISPATCH_METHOD, nullptr, 1, obj, u"Zoom", nullptr));
  EXPECT_FALSE(Record()->fromDispatch);
  // Empty although a name was passed in the last of these calls: dhInvokeArray hands on the member
  // name just when the failure came from the object.
  EXPECT_EQ(u"", Text(Record()->memberName));
  EXPECT_TRUE(obj->Calls().empty());
  EXPECT_EQ(S_OK, dhInvokeArray(DISPATCH_PROPERTYPUT, nullptr, 1, obj, u"Zoom", &arg));
  EXPECT_EQ(std::vector<DISPID>{DISPID_PROPERTYPUT}, obj->LastInvocation().named);
  /* the high bits of the invocation type do not reach Invoke */
  EXPECT_EQ(S_OK, dhInvokeArray(0x10000 | DISPATCH_METHOD, nullptr, 0, obj, u"ClearAll", nullptr));
  // InvokeMember masks the type with 0xFFFF, so 0x10000 | DISPATCH_METHOD arrives as
  // DISPATCH_METHOD.
  EXPECT_EQ(DISPATCH_METHOD, obj->LastInvocation().flags);
}

/* ---- the record of a whole call ----------------------------------------- */

int g_callbacks;
// Counts completed records. It does not reset itself, so a test sets the counter to 0 before the
// calls it wants to count.
void CountCallback(ErrorRecord*) { g_callbacks++; }

/* However deep the steps of a call nest, a failing call completes its
   record once, with its own name and call text, and calls back once; a
   successful one calls nothing. */
TEST_F(InvokeTest, OneCompletionPerFailingCall) {
  ErrorOptions options = {nullptr, nullptr, FALSE, FALSE, CountCallback};
  dhSetErrorOptions(&options);
  Recorder* child = Recorder::New();
  obj->SetChild(child);
  struct {
    const char* where;
    // The whole string the application passed, also when the failure lies in a later segment of
    // it.
    const char16_t* callText;
    std::function<HRESULT(IDispatch*)> call;
  } cases[] = {
      {"PutValue/InvokeArray", u".Nope = %d",
       [](IDispatch* o) { return dhPutValue(o, OLESTR(".Nope = %d"), 1); }},
      {"PutValue/InvokeArray", u".Child.Nope = %d",
       [](IDispatch* o) { return dhPutValue(o, OLESTR(".Child.Nope = %d"), 1); }},
      {"CallMethod/CreateArgumentArray", u".Child.ClearAll(%Z)",
       [](IDispatch* o) { return dhCallMethod(o, OLESTR(".Child.ClearAll(%Z)")); }},
      {"Invoke/InvokeV", u"",
       [](IDispatch*) { return dhInvoke(DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr, u""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    dhClearErrorRecord();
    g_callbacks = 0;
    EXPECT_TRUE(FAILED(c.call(obj)));
    // The inner steps note the failure without completing the record; the end of the public
    // operation does that, and with it comes the one callback.
    EXPECT_EQ(1, g_callbacks);
    EXPECT_EQ(c.where, Where());
    EXPECT_EQ(c.callText, Text(Record()->callText));
  }
  g_callbacks = 0;
  EXPECT_EQ(S_OK, dhPutValue(obj, OLESTR(".Child.Zoom = %d"), 1));
  EXPECT_EQ(0, g_callbacks);
  obj->SetChild(nullptr);
  child->Release();
  ErrorOptions none = {};
  // Removes the callback again, as the options would otherwise stay in force for later tests.
  dhSetErrorOptions(&none);
}

/* A library call that a server makes from inside its Invoke is nested in
   the caller's call: its failure is recorded (and wins) but does not
   complete the record; the outer call completes it once, and the server's
   own exception strings, not kept, are freed. */
TEST_F(InvokeTest, CallFromInsideTheServerDoesNotCompleteTheOuterRecord) {
  ErrorOptions options = {nullptr, nullptr, FALSE, FALSE, CountCallback};
  dhSetErrorOptions(&options);
  g_callbacks = 0;
  // The server runs this lambda on the object it is passed, while the outer dhCallMethod is still
  // open. It also gets the counter, to note how many callbacks had come by then.
  Reentrant* server = new Reentrant(
      [](IDispatch* inner) { return dhCallMethod(inner, OLESTR(".Nope(%d)"), 1); }, &g_callbacks);
  EXPECT_EQ(DISP_E_EXCEPTION, dhCallMethod(server, OLESTR(".Reenter(%o)"), (IDispatch*)obj));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, server->innerResult);
  EXPECT_FALSE(server->completedInside);
  EXPECT_EQ(0, server->callbacksInside);
  EXPECT_EQ(1, g_callbacks);
  ErrorRecord* record = Record();
  EXPECT_TRUE(record->completed);
  EXPECT_EQ("CallMethod/InvokeArray", Where());
  // The outer call returns DISP_E_EXCEPTION, yet the record keeps the inner code, member and
  // failing step, because that failure was noted first. The call text is the outer call's, since
  // the outer end completes the record.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, record->hresult);
  EXPECT_EQ(u"Nope", Text(record->memberName));
  EXPECT_EQ(u".Reenter(%o)", Text(record->callText));
  EXPECT_EQ(nullptr, record->description);
  EXPECT_EQ(0u, server->Release());
  ErrorOptions none = {};
  dhSetErrorOptions(&none);
}

/* Without memory for a record at the step that failed, the next step to
   end records the failure under its own name. */
TEST_F(InvokeTest, RecordMadeByTheNextStepWhenTheFirstFindsNoMemory) {
  // ".Nope()" needs no BSTR, so the first allocation is the record that InvokeArray wants to make.
  // It fails, and InternalInvokeV, the next step to end, finds memory for one.
  PlatFailAllocation(1, FALSE);
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dhCallMethod(obj, OLESTR(".Nope()")));
  PlatFailAllocation(0, FALSE);
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("CallMethod/InternalInvokeV", Where());
  EXPECT_EQ(DISP_E_UNKNOWNNAME, record->hresult);
  // InternalInvokeV notes its failures without IDispatch details, so the member name is lost while
  // the HRESULT is kept.
  EXPECT_EQ(u"", Text(record->memberName));
  EXPECT_TRUE(record->completed);
}

/* Out of memory at every allocation of a call, until the call succeeds:
   each failure is E_OUTOFMEMORY (or the server's) and leaks nothing. */
TEST_F(InvokeTest, OutOfMemoryAtEveryStep) {
  int failures = 0;
  // Each round makes a later allocation fail. Round 1 hits the BSTR for "%s", round 2 the one for
  // "%S"; round 3 finds no third allocation and succeeds, which ends the loop with two failures.
  // The bound of 50 just keeps a call that goes on failing from looping forever.
  for (unsigned long n = 1; n < 50; n++) {
    dhClearErrorRecord();
    PlatFailAllocation(n, FALSE);
    HRESULT hr = dhCallMethod(obj, OLESTR(".AddSourceFile(%s, %S, %d)"), "a.html", u"b", 3);
    PlatFailAllocation(0, FALSE);
    if (SUCCEEDED(hr)) break;
    failures++;
    EXPECT_EQ(E_OUTOFMEMORY, hr) << n;
  }
  EXPECT_EQ(2, failures); /* the two BSTRs */
  // The array is last first: 3, then "b", then "a.html". This is the invocation of the round that
  // succeeded.
  EXPECT_EQ(u"b", obj->LastInvocation().args.at(1).text);
}

// The slots and the working copy live on the stack, and none of these letters makes a BSTR, so a
// call with plain values must not touch the heap.
TEST_F(InvokeTest, NoHeapAllocationForScalarArguments) {
  dhPutValue(obj, OLESTR(".Zoom = %d"), 1); /* warm up */
  unsigned long before = PlatAllocationCount();
  ASSERT_EQ(S_OK, dhCallMethod(obj, OLESTR(".Method(%d, %u, %e, %b, %m, %o)"), 1, 2u, 3.0, 1,
                               (IDispatch*)obj));
  EXPECT_EQ(0u, PlatAllocationCount() - before);
}

TEST(AnsiToBstrTest, Conversions) {
  // A marker that must be overwritten; it is no real BSTR and must not be freed.
  BSTR out = (BSTR)u"sentinel";
  EXPECT_EQ(E_INVALIDARG, dhAnsiToBstr("x", nullptr));
  EXPECT_EQ(S_OK, dhAnsiToBstr(nullptr, &out));
  EXPECT_EQ(nullptr, out);
  ASSERT_EQ(S_OK, dhAnsiToBstr("", &out));
  // Empty text and null text differ: "" gives an allocated BSTR of length 0 that the caller has to
  // free, while null gives a null BSTR, also with S_OK.
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(0u, SysStringLen(out));
  SysFreeString(out);
  ASSERT_EQ(S_OK, dhAnsiToBstr("Caf\xc3\xa9", &out));
  EXPECT_EQ(u"Caf\u00e9", Text(out));
  // Five bytes become four characters, as the last two bytes encode one. The length leaves out the
  // terminator that the conversion counted.
  EXPECT_EQ(4u, SysStringLen(out));
  SysFreeString(out);

  PlatFailAllocation(1, FALSE);
  EXPECT_EQ(E_OUTOFMEMORY, dhAnsiToBstr("abc", &out));
  PlatFailAllocation(0, FALSE);
  // The out pointer still held the freed BSTR from above. A failure must leave null there, so that
  // a caller who frees it anyway does no harm.
  EXPECT_EQ(nullptr, out);
}

/* Texts on both sides of the short-text buffer (255 characters and the
   terminator fit it) come out whole, also when a two-byte character
   straddles its end, and a long one fails cleanly without memory. */
TEST(AnsiToBstrTest, ShortAndLongTexts) {
  // The stack buffer takes 256 characters with the terminator. 254 letters and the accent fill it
  // exactly, as do 255 plain letters; 255 with the accent, or 256, need 257 and go through the
  // measuring path.
  struct Case {
    size_t letters;
    bool accent; /* a two-byte character after the letters */
  } cases[] = {{254, true}, {255, false}, {255, true}, {256, false}, {5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.letters) + (c.accent ? " + accent" : ""));
    std::string text(c.letters, 'a');
    std::u16string want(c.letters, u'a');
    // The comma keeps both additions under the if: the input grows by two bytes, the expected text
    // by one character.
    if (c.accent) text += "\xc3\xa9", want += u'\u00e9';
    BSTR out = nullptr;
    ASSERT_EQ(S_OK, dhAnsiToBstr(text.c_str(), &out));
    EXPECT_EQ(want.size(), SysStringLen(out));
    EXPECT_EQ(want, Text(out));
    SysFreeString(out);
  }
  BSTR out = (BSTR)u"sentinel";
  PlatFailAllocation(1, FALSE);
  // At 1000 letters the text is measured first, so the allocation that fails here is the one sized
  // from that measurement, not the one made from the stack buffer.
  EXPECT_EQ(E_OUTOFMEMORY, dhAnsiToBstr(std::string(1000, 'a').c_str(), &out));
  PlatFailAllocation(0, FALSE);
  EXPECT_EQ(nullptr, out);
}

/* ---- object creation --------------------------------------------------- */

const CLSID kRecorderClsid = {
    0x6f1c0c2a, 0x5a1e, 0x4c3b, {0x9d, 0x7e, 0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}};
// Must spell the same identifier as kRecorderClsid. The leading '{' is what makes dhCreateObjectEx
// read a name as CLSID text and not as a ProgID.
const OLECHAR kRecorderClsidText[] = OLESTR("{6F1C0C2A-5A1E-4C3B-9D7E-0A1B2C3D4E5F}");

/* A class factory that counts its references and the instances it makes. */
class CountingFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Does not delete at zero, because the factory is a member of the fixture and not a heap object.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Counts the attempt before anything can fail. QueryInterface adds the caller's reference and
  // Release drops the creator's, so the caller ends up with the sole one; if the interface is
  // refused, that same Release gives up the recorder.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    created++;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Recorder* recorder = Recorder::New();
    HRESULT hr = recorder->QueryInterface(riid, ppv);
    recorder->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  // Starts with the fixture's own reference, to which TearDown expects it to return.
  ULONG refs = 1;
  int created = 0;
};

class CreateObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dhStartup(TRUE, FALSE);
    // Registered for in-process use alone, which the "local server only" row of the Failures test
    // depends on.
    ASSERT_EQ(S_OK, PlatRegisterClassFactory(kRecorderClsid, u"AutocallTest.Recorder",
                                             CLSCTX_INPROC_SERVER, &factory));
  }
  void TearDown() override {
    // The class is unregistered before the count is read, so that a reference held for the
    // registration is not mistaken for a leak.
    PlatUnregisterClass(kRecorderClsid);
    EXPECT_EQ(1u, factory.refs);
    dhShutdown(TRUE);
  }
  CountingFactory factory;
};

// Both spellings of the class must reach the same factory, once each. The factory's count is
// compared around the call, since dhCreateObjectEx has to release the factory after making the
// instance.
TEST_F(CreateObjectTest, ByProgIdAndByClsid) {
  for (const OLECHAR* name : {u"AutocallTest.Recorder", kRecorderClsidText}) {
    SCOPED_TRACE(Utf8(name));
    IDispatch* object = nullptr;
    ULONG refsBefore = factory.refs;
    ASSERT_EQ(S_OK, dhCreateObject(name, nullptr, &object));
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(refsBefore, factory.refs) << "the class factory was not released";
    EXPECT_EQ(S_OK, dhCallMethod(object, OLESTR(".ClearAll()")));
    // Zero shows that the object came with a single reference, owned by the caller.
    EXPECT_EQ(0u, object->Release());
  }
  EXPECT_EQ(2, factory.created);
}

TEST_F(CreateObjectTest, Failures) {
  // The factory's address serves as a marker that is compared and not called through; it must be
  // unchanged after every row.
  IDispatch* object = (IDispatch*)&factory; /* only CreateInstance may write it */
  struct {
    const char* label;
    std::function<HRESULT()> call;
    HRESULT hr;
    const char* where;
    const char16_t* callText;
  } cases[] = {
      {"unknown ProgID", [&] { return dhCreateObject(u"No.Such.Class", nullptr, &object); },
       CO_E_CLASSSTRING, "CreateObject/CreateObjectEx", u"No.Such.Class"},
      {"bad CLSID text", [&] { return dhCreateObject(u"{not-a-clsid}", nullptr, &object); },
       CO_E_CLASSSTRING, "CreateObject/CreateObjectEx", u"{not-a-clsid}"},
      {"machine name", [&] { return dhCreateObject(u"AutocallTest.Recorder", u"far", &object); },
       (HRESULT)0x800706BA, "CreateObject/CreateObjectEx", u"AutocallTest.Recorder"},
      {"local server only",
       [&] {
         // The class is found by its ProgID but offers no local server, so the failure comes from
         // CoGetClassObject and not from the name.
         return dhCreateObjectEx(u"AutocallTest.Recorder", &IID_IDispatch, CLSCTX_LOCAL_SERVER,
                                 nullptr, (void**)&object);
       },
       REGDB_E_CLASSNOTREG, "CreateObjectEx/CreateObjectEx", u"AutocallTest.Recorder"},
      {"null class", [&] { return dhCreateObject(nullptr, nullptr, &object); }, E_INVALIDARG,
       "CreateObject/CreateObjectEx", u""},
      {"null iid",
       [&] {
         return dhCreateObjectEx(u"AutocallTest.Recorder", nullptr, CLSCTX_INPROC_SERVER, nullptr,
                                 (void**)&object);
       },
       E_INVALIDARG, "CreateObjectEx/CreateObjectEx", u"AutocallTest.Recorder"},
      {"null out", [&] { return dhCreateObject(u"AutocallTest.Recorder", nullptr, nullptr); },
       E_INVALIDARG, "CreateObject/CreateObjectEx", u"AutocallTest.Recorder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dhClearErrorRecord();
    HRESULT hr = c.call();
    EXPECT_EQ(c.hr, hr) << std::hex << hr;
    EXPECT_EQ(c.where, Where());
    ErrorRecord* record = nullptr;
    dhGetErrorRecord(&record);
    if (record != nullptr) {
      EXPECT_EQ(c.callText, Text(record->callText));
    }
    EXPECT_EQ((IDispatch*)&factory, object);
  }
  // None of the rows may get as far as CreateInstance; each stops at the argument check, the name
  // or the class object.
  EXPECT_EQ(0, factory.created);
}

// Here the factory is reached and makes a recorder, which then refuses the interface. The attempt
// is counted, the out pointer is null, and TearDown checks that the factory was released on this
// path too.
TEST_F(CreateObjectTest, InterfaceNotOffered) {
  void* object = nullptr;
  EXPECT_EQ(E_NOINTERFACE, dhCreateObjectEx(u"AutocallTest.Recorder", &IID_IPersistFile,
                                            CLSCTX_INPROC_SERVER, nullptr, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(1, factory.created);
}

}  // namespace
