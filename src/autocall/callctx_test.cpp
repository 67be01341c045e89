/*
** Tests of the call context: brackets and the first-failure-wins record,
** rendering in both layouts, options, message box and callback, start-up.
*/
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "autocall/autocall.h"
#include "autocall/autocall_int.h"
#include "autocall/testing/recorder.h"
#include "autocall/testing/records.h"
#include "platform/testhooks.h"

using actest::Text;
using actest::Utf8;

using actest::Record;

namespace {

// The tests compare the stored function names by address, so the same arrays must be passed to
// dhEndCall and to the expectations; an equal literal elsewhere could have another address.
const OLECHAR kOuter[] = OLESTR("PutValue");
const OLECHAR kInner[] = OLESTR("InvokeArray");
const OLECHAR kMiddle[] = OLESTR("PutValueV");
// The %d must come out unchanged in the rendering, which shows that call text is inserted as data
// and not read as a format.
const OLECHAR kZoomCall[] = OLESTR(".Zoom            = %d");

/* Clears the thread's record and the options around every test. */
class CallContextTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    // Undone here as well as in the tests, because a failed ASSERT leaves a test early and would
    // otherwise hand its hook or failing allocator to the next one.
    PlatSetMessageBoxHook(nullptr);
    PlatFailAllocation(0, FALSE);
  }
  static void Reset() {
    dhClearErrorRecord();
    ErrorOptions none = {};
    dhSetErrorOptions(&none);
  }
  // A null record selects the calling thread's own. Rendering is not read-only: it stores default
  // source and description texts in the record and trims a line break, so the moment a test calls
  // this matters.
  static std::u16string Render(BOOL fixedFont, ErrorRecord* record = nullptr) {
    OLECHAR buffer[1024];
    EXPECT_EQ(S_OK, dhFormatErrorW(record, buffer, 1024, fixedFont));
    return Text(buffer);
  }
};

/* One outermost call that fails in an inner step: the Zoom put the program makes. */
HRESULT FailNested(HRESULT hr, BOOL fromDispatch, const OLECHAR* member, EXCEPINFO* info,
                   UINT argIndex, const OLECHAR* callText = kZoomCall) {
  // Two brackets give depth 2. The first end reports the failing step with its member and
  // exception data, the second passes on the returned code at depth 1 with the call text, which
  // completes the record.
  dhBeginCall();
  dhBeginCall();
  HRESULT inner = dhEndCall(hr, fromDispatch, member, member, info, argIndex, kInner);
  return dhEndCall(inner, FALSE, nullptr, callText, nullptr, 0, kOuter);
}

/* One failing call at depth 1. */
HRESULT FailOnce(HRESULT hr, const OLECHAR* callText, const OLECHAR* name = kOuter) {
  // A single bracket is both the failing step and the outermost call, so the same name ends up as
  // failingFunction and outerFunction.
  dhBeginCall();
  return dhEndCall(hr, FALSE, nullptr, callText, nullptr, 0, name);
}

// Expected text of the fixed-width layout: labels are padded to ten characters, lines are
// separated by \r\n, and nothing follows the source.
std::u16string FixedText(const std::u16string& member, const std::u16string& function,
                         const std::u16string& errorIn, const std::u16string& error,
                         const std::u16string& code, const std::u16string& source) {
  return u"Member:   " + member + u"\r\nFunction: " + function + u"\r\nError In: " + errorIn +
         u"\r\nError:    " + error + u"\r\nCode:     " + code + u"\r\nSource:   " + source;
}

TEST_F(CallContextTest, NoRecordBeforeAnyFailure) {
  EXPECT_EQ(nullptr, Record());
  EXPECT_EQ(E_INVALIDARG, dhGetErrorRecord(nullptr));
  EXPECT_EQ(u"No error information available.", Render(TRUE));

  // Capacity counts the terminator: 8 leaves room for the 7 characters "No erro". Cutting the text
  // still returns S_OK.
  OLECHAR small[8];
  EXPECT_EQ(S_OK, dhFormatErrorW(nullptr, small, 8, TRUE));
  EXPECT_EQ(u"No erro", Text(small));
  // A null buffer is accepted only together with capacity 0; with capacity 4 the same pointer is
  // an invalid argument.
  EXPECT_EQ(S_OK, dhFormatErrorW(nullptr, nullptr, 0, TRUE));
  EXPECT_EQ(E_INVALIDARG, dhFormatErrorW(nullptr, nullptr, 4, TRUE));
}

TEST_F(CallContextTest, SuccessLeavesRecordAlone) {
  dhBeginCall();
  // S_FALSE is a success code, so it must come back unchanged and create no record; a test against
  // S_OK alone would treat it as a failure.
  EXPECT_EQ(S_FALSE, dhEndCall(S_FALSE, FALSE, nullptr, u"x", nullptr, 0, kOuter));
  EXPECT_EQ(nullptr, Record());
  FailOnce(E_FAIL, u"first");
  ErrorRecord* before = Record();
  dhBeginCall();
  dhEndCall(S_OK, FALSE, nullptr, u"second", nullptr, 0, kInner);
  EXPECT_EQ(before, Record());
  EXPECT_EQ(u"first", Text(Record()->callText));
}

TEST_F(CallContextTest, ZoomExampleRendersInBothLayouts) {
  EXPECT_EQ(DISP_E_UNKNOWNNAME, FailNested(DISP_E_UNKNOWNNAME, TRUE, u"Zoom", nullptr, 0));
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_TRUE(record->completed);
  EXPECT_EQ(kOuter, record->outerFunction); /* the pointer itself is stored */
  EXPECT_EQ(kInner, record->failingFunction);
  // The source stays null until the first rendering, which fills in the default checked further
  // down.
  EXPECT_EQ(nullptr, record->source);

  const std::u16string error = u"Object doesn't support this property or method: 'Zoom'";
  EXPECT_EQ(
      FixedText(kZoomCall, u"PutValue", u"InvokeArray", error, u"80020006", u"IDispatch Interface"),
      Render(TRUE));
  // The other layout separates with tabs instead of padding, and its Function line ends in two
  // extra tabs before the line break.
  EXPECT_EQ(
      u"Member:\t  .Zoom            = %d\r\nFunction:\t  PutValue\t\t\r\n"
      u"Error In:\t  InvokeArray\r\nError:\t  " +
          error + u"\r\nCode:\t  80020006\r\nSource:\t  IDispatch Interface",
      Render(FALSE));
  EXPECT_EQ(error, Text(record->description));
  EXPECT_EQ(u"IDispatch Interface", Text(record->source));
  // The default description is a string of 255 characters whose text ends earlier at a terminator,
  // so SysStringLen does not give the length of the visible text.
  EXPECT_EQ(255u, SysStringLen(record->description));
}

/* The description and code a record shows, by failure. */
struct ShownCase {
  const char* label;
  HRESULT hr;
  const char16_t* member;
  UINT argIndex;
  // Takes precedence over scode when not zero and is shown in hexadecimal without a prefix: 1001
  // becomes 3e9.
  WORD wCode;
  // Used for an exception when wCode is zero; when both are zero the code shown is the HRESULT
  // itself, 80020009.
  SCODE scode;
  const char16_t* serverDescription; /* null: none */
  const char16_t* description;
  const char16_t* code;
  const char16_t* source;
};

// The rows cover the choice of text: a server description comes first, then a fixed wording or the
// system text for the code, then "Unknown runtime error". The argument index appears only if a
// member name is known, as the two type mismatch rows show.
const ShownCase kShownCases[] = {
    {"no interface", E_NOINTERFACE, nullptr, 0, 0, 0, nullptr, u"Object required", u"80004002",
     u"IDispatch Interface"},
    {"member not found", DISP_E_MEMBERNOTFOUND, u"Title", 0, 0, 0, nullptr,
     u"Object doesn't support this property or method: 'Title'", u"80020003",
     u"IDispatch Interface"},
    {"type mismatch", DISP_E_TYPEMISMATCH, u"Title", 1, 0, 0, nullptr,
     u"Type mismatch: 'Title'. Argument Index: 1", u"80020005", u"IDispatch Interface"},
    {"type mismatch without member", DISP_E_TYPEMISMATCH, nullptr, 1, 0, 0, nullptr,
     u"Type mismatch.", u"80020005", u"IDispatch Interface"},
    {"exception without code", DISP_E_EXCEPTION, u"Build", 0, 0, 0, nullptr, u"Exception occurred.",
     u"80020009", u"IDispatch Interface"},
    {"exception with scode", DISP_E_EXCEPTION, u"Build", 0, 0, E_FAIL, nullptr,
     u"Unspecified error", u"80004005", u"IDispatch Interface"},
    {"exception with wCode", DISP_E_EXCEPTION, u"Build", 0, 1001, E_FAIL, u"Disk full",
     u"Disk full", u"3e9", u"Engine"},
    {"code without system text", (HRESULT)0x80041234, nullptr, 0, 0, 0, nullptr,
     u"Unknown runtime error", u"80041234", u"IDispatch Interface"},
};

TEST_F(CallContextTest, DescriptionAndCodeByFailure) {
  for (const ShownCase& c : kShownCases) {
    SCOPED_TRACE(c.label);
    // Zeroed so that the strings and the deferred fill-in pointer a row does not set are null.
    EXCEPINFO info = {};
    info.wCode = c.wCode;
    info.scode = c.scode;
    if (c.serverDescription != nullptr) {
      info.bstrDescription = SysAllocString(c.serverDescription);
      info.bstrSource = SysAllocString(u"Engine");
    }
    // No reset is needed between rows: the previous record is completed, so this failure replaces
    // it.
    FailNested(c.hr, TRUE, c.member, &info, c.argIndex);
    EXPECT_EQ(nullptr, info.bstrDescription); /* taken over or freed */
    EXPECT_EQ(FixedText(kZoomCall, u"PutValue", u"InvokeArray", c.description, c.code, c.source),
              Render(TRUE));
  }
}

TEST_F(CallContextTest, SourceDefaultsToApplicationOutsideDispatch) {
  // FailOnce passes FALSE for fromDispatch, which selects "Application" instead of "IDispatch
  // Interface" as the default source.
  FailOnce(E_FAIL, u".ClearAll()");
  EXPECT_EQ(FixedText(u".ClearAll()", u"PutValue", u"PutValue", u"Unspecified error", u"80004005",
                      u"Application"),
            Render(TRUE));
}

// Each rendering cuts the stored description itself, so a second one can remove a second break. A
// \r in the next-to-last place ends the text there, even with X behind it; otherwise a final \n is
// dropped. A \r as the very last character stays. "Bad page\r\n\r\n" therefore takes two
// renderings to become "Bad page".
TEST_F(CallContextTest, OneTrailingLineBreakGoesAtEachRendering) {
  struct {
    const char16_t* server;
    const char16_t* first;
    const char16_t* second;
  } cases[] = {
      {u"Bad page\r\n", u"Bad page", u"Bad page"},
      {u"Bad page\n", u"Bad page", u"Bad page"},
      {u"Bad page\r", u"Bad page\r", u"Bad page\r"},
      {u"Bad page\rX", u"Bad page", u"Bad page"},
      {u"Bad page\r\n\r\n", u"Bad page\r\n", u"Bad page"},
      {u"\n", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.server));
    EXCEPINFO info = {};
    info.bstrDescription = SysAllocString(c.server);
    FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &info, 0);
    Render(TRUE);
    EXPECT_EQ(c.first, Text(Record()->description));
    // The other layout is used on purpose: the trimming goes on from what the first rendering
    // left, whichever layout is asked for.
    Render(FALSE);
    EXPECT_EQ(c.second, Text(Record()->description));
  }
}

TEST_F(CallContextTest, ShortBuffersReceiveTheBeginning) {
  FailNested(DISP_E_UNKNOWNNAME, TRUE, u"Zoom", nullptr, 0);
  std::u16string full = Render(TRUE);
  for (UINT cch : {1u, 2u, 10u, 100u}) {
    // Filled with '#' so that a missing terminator shows up as wrong text. With cch 1 only the
    // terminator fits and the result is empty.
    std::vector<OLECHAR> buffer(cch, u'#');
    EXPECT_EQ(S_OK, dhFormatErrorW(nullptr, buffer.data(), cch, TRUE));
    EXPECT_EQ(full.substr(0, cch - 1), Text(buffer.data())) << cch;
  }
}

TEST_F(CallContextTest, ZeroCapacityStoresDefaultsOnly) {
  FailNested(DISP_E_UNKNOWNNAME, TRUE, u"Zoom", nullptr, 0);
  // The arguments are checked before the record is used, so this rejected call must not store the
  // defaults; the next call, with capacity 0, does.
  EXPECT_EQ(E_INVALIDARG, dhFormatErrorW(nullptr, nullptr, 10, TRUE));
  EXPECT_EQ(nullptr, Record()->source); /* not touched */
  EXPECT_EQ(S_OK, dhFormatErrorW(nullptr, nullptr, 0, TRUE));
  EXPECT_EQ(u"IDispatch Interface", Text(Record()->source));
  EXPECT_EQ(u"Object doesn't support this property or method: 'Zoom'", Text(Record()->description));
}

// The record holds bounded, terminated copies: 70 characters of member name are cut to 63, and 300
// of call text to 255.
TEST_F(CallContextTest, LongMemberNameAndCallTextAreCut) {
  std::u16string member(70, u'm');
  std::u16string call(300, u'c');
  FailNested(DISP_E_UNKNOWNNAME, TRUE, member.c_str(), nullptr, 0, call.c_str());
  EXPECT_EQ(member.substr(0, 63), Text(Record()->memberName));
  EXPECT_EQ(call.substr(0, 255), Text(Record()->callText));
}

TEST_F(CallContextTest, FirstFailureWins) {
  // Depth 3, so that a second failure can arrive between the recorded one and the outermost end.
  dhBeginCall();
  dhBeginCall();
  dhBeginCall();
  dhEndCall(DISP_E_UNKNOWNNAME, TRUE, u"Zoom", u"Zoom", nullptr, 0, kInner);
  EXCEPINFO info = {};
  info.bstrDescription = SysAllocString(u"later failure"); /* freed: not recorded */
  dhEndCall(DISP_E_EXCEPTION, TRUE, u"Other", u"x", &info, 3, kMiddle);
  EXPECT_EQ(nullptr, info.bstrDescription);
  // The outermost end adds its function and call text but leaves the recorded code alone, although
  // it reports E_FAIL itself.
  dhEndCall(E_FAIL, FALSE, nullptr, kZoomCall, nullptr, 0, kOuter);
  ErrorRecord* record = Record();
  EXPECT_EQ(DISP_E_UNKNOWNNAME, record->hresult);
  EXPECT_EQ(kInner, record->failingFunction);
  EXPECT_EQ(kOuter, record->outerFunction);
  EXPECT_EQ(u"Zoom", Text(record->memberName));
  EXPECT_EQ(0u, record->argErrorIndex);
  // The first failure came without exception data, and the later description must not fill the
  // gap.
  EXPECT_EQ(nullptr, record->description);
}

// Only a failing outermost end completes a record. When the outer call succeeds, the inner failure
// stays open, and the next failing call adds its own function and text to it. The result mixes
// both: code and failing function from the first, outer function and call text from the second.
TEST_F(CallContextTest, InnerFailureOfSuccessfulCallIsCompletedByTheNextFailingCall) {
  dhBeginCall();
  dhBeginCall();
  dhEndCall(DISP_E_MEMBERNOTFOUND, TRUE, u"Zoom", u"Zoom", nullptr, 0, kInner);
  dhEndCall(S_OK, FALSE, nullptr, u"first", nullptr, 0, kOuter);
  EXPECT_FALSE(Record()->completed);
  FailOnce(E_FAIL, u"second", kMiddle);
  ErrorRecord* record = Record();
  EXPECT_TRUE(record->completed);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, record->hresult);
  EXPECT_EQ(kInner, record->failingFunction);
  EXPECT_EQ(kMiddle, record->outerFunction);
  EXPECT_EQ(u"second", Text(record->callText));
}

TEST_F(CallContextTest, NextFailingCallReplacesACompletedRecord) {
  EXCEPINFO info = {};
  info.bstrDescription = SysAllocString(u"first description");
  info.bstrSource = SysAllocString(u"first source");
  info.bstrHelpFile = SysAllocString(u"first.hlp");
  info.dwHelpContext = 7;
  FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &info, 0);
  ErrorRecord* first = Record();
  EXPECT_EQ(u"first.hlp", Text(first->helpFile));
  EXPECT_EQ(7u, first->helpContext);
  FailOnce(E_NOINTERFACE, u"second");
  ErrorRecord* second = Record();
  // A pointer obtained earlier stays usable but now shows the new failure, so callers that need
  // the old values must copy them before the next failing call.
  EXPECT_EQ(first, second); /* reused in place */
  EXPECT_EQ(E_NOINTERFACE, second->hresult);
  // Fields the new failure does not supply must be emptied, or the old server's text would appear
  // beside the new code.
  EXPECT_EQ(nullptr, second->description);
  EXPECT_EQ(nullptr, second->helpFile);
  EXPECT_EQ(0u, second->helpContext);
  EXPECT_EQ(0u, second->exceptionCode);
  EXPECT_EQ(u"", Text(second->memberName));
  EXPECT_EQ(kOuter, second->failingFunction);
}

/* Deferred fill-in of exception information. */
HRESULT STDMETHODCALLTYPE FillInLater(EXCEPINFO* info) {
  info->bstrDescription = SysAllocString(u"filled in");
  info->scode = E_ACCESSDENIED;
  return S_OK;
}
// An address in data instead of code, used as a function pointer that must not be called.
const unsigned char kNotCode[16] = {0};

TEST_F(CallContextTest, DeferredFillInRunsOnlyWhenCallable) {
  EXCEPINFO info = {};
  info.pfnDeferredFillIn = FillInLater;
  FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &info, 0);
  // Read without a rendering in between, so the fill-in has already run by the time the failing
  // call ends.
  EXPECT_EQ(u"filled in", Text(Record()->description));
  EXPECT_EQ((DWORD)E_ACCESSDENIED, Record()->exceptionCode);

  EXCEPINFO bad = {};
  bad.bstrSource = SysAllocString(u"kept source");
  bad.pfnDeferredFillIn = (LPFNDEFERREDFILLIN)(void*)kNotCode;
  FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &bad, 0);
  // An unusable fill-in pointer costs only what it would have supplied; the strings already
  // present are still taken over.
  EXPECT_EQ(u"kept source", Text(Record()->source));
  EXPECT_EQ(nullptr, Record()->description);
}

TEST_F(CallContextTest, DisabledRecordingKeepsRecordAndFreesServerStrings) {
  FailOnce(E_FAIL, u"kept");
  ErrorOptions options = {};
  options.disableRecording = TRUE;
  dhSetErrorOptions(&options);
  EXCEPINFO info = {};
  info.bstrDescription = SysAllocString(u"dropped");
  info.bstrSource = SysAllocString(u"dropped");
  FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &info, 0);
  // The caller has handed its strings over whether or not anything is recorded, so they must be
  // freed here too or they would leak.
  EXPECT_EQ(nullptr, info.bstrDescription);
  EXPECT_EQ(nullptr, info.bstrSource);
  EXPECT_EQ(u"kept", Text(Record()->callText));
  /* the depth is still kept: the next failure after re-enabling completes */
  dhShowErrors(FALSE);
  dhGetErrorOptions(&options);
  // Turning the display off does not turn recording back on; dhShowErrors(TRUE) below changes both
  // options.
  EXPECT_TRUE(options.disableRecording);
  // Installed before errors are shown, because the failure below would otherwise open a real
  // message box and block the run.
  PlatSetMessageBoxHook([](HWND, LPCWSTR, LPCWSTR, UINT) { return IDOK; });
  dhShowErrors(TRUE);
  dhGetErrorOptions(&options);
  EXPECT_FALSE(options.disableRecording);
  EXPECT_TRUE(options.showOnError);
  FailOnce(E_NOINTERFACE, u"recorded");
  // Completion proves the depth went back to zero while recording was off; a leftover level would
  // make this call an inner step.
  EXPECT_TRUE(Record()->completed);
  EXPECT_EQ(u"recorded", Text(Record()->callText));
}

TEST_F(CallContextTest, OptionsRoundTrip) {
  EXPECT_EQ(E_INVALIDARG, dhSetErrorOptions(nullptr));
  EXPECT_EQ(E_INVALIDARG, dhGetErrorOptions(nullptr));
  // Static because the options keep the pointer, not a copy, as the address comparison below
  // shows; the text must live as long as the options.
  static const OLECHAR kApp[] = OLESTR("quorvane");
  ErrorOptions set = {(HWND)0x1234, kApp, TRUE, TRUE, [](ErrorRecord*) {}};
  EXPECT_EQ(S_OK, dhSetErrorOptions(&set));
  ErrorOptions got = {};
  EXPECT_EQ(S_OK, dhGetErrorOptions(&got));
  EXPECT_EQ(set.ownerWindow, got.ownerWindow);
  EXPECT_EQ(kApp, got.appName);
  EXPECT_EQ(TRUE, got.showOnError);
  EXPECT_EQ(TRUE, got.disableRecording);
  EXPECT_EQ(set.errorCallback, got.errorCallback);
}

/* Events seen by the message box hook and the callback, in order. */
struct Event {
  std::string what;
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  bool descriptionSet;
};
// Global because the hook and the callback are plain functions without a context argument. The
// fixture does not empty it, so tests clear it first.
std::vector<Event> g_events;

int BoxHook(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  g_events.push_back({"box", owner, Text(text), Text(caption), type, false});
  return IDOK;
}
void Callback(ErrorRecord* record) {
  // The callback must run on the failing thread with that thread's record, so asking for the
  // record here gives the same pointer.
  ErrorRecord* own = nullptr;
  dhGetErrorRecord(&own);
  EXPECT_EQ(own, record);
  g_events.push_back(
      {"callback", nullptr, Text(record->callText), u"", 0, record->description != nullptr});
}

TEST_F(CallContextTest, MessageBoxThenCallbackForEachFailingOutermostCall) {
  g_events.clear();
  PlatSetMessageBoxHook(BoxHook);
  static const OLECHAR kApp[] = OLESTR("quorvane");
  ErrorOptions options = {(HWND)0x42, kApp, TRUE, FALSE, Callback};
  dhSetErrorOptions(&options);
  dhBeginCall();
  dhBeginCall();
  dhEndCall(DISP_E_UNKNOWNNAME, TRUE, u"Zoom", u"Zoom", nullptr, 0, kInner);
  EXPECT_TRUE(g_events.empty()); /* an inner step shows nothing */
  dhEndCall(DISP_E_UNKNOWNNAME, FALSE, nullptr, kZoomCall, nullptr, 0, kOuter);
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ("box", g_events[0].what);
  EXPECT_EQ((HWND)0x42, g_events[0].owner);
  EXPECT_EQ(u"quorvane", g_events[0].caption);
  EXPECT_EQ((UINT)(MB_SETFOREGROUND | MB_ICONERROR), g_events[0].type);
  EXPECT_EQ(0x10010u, g_events[0].type);
  // The box uses the tabbed layout. Rendering again gives the same text because the defaults are
  // already stored and there is no line break to trim.
  EXPECT_EQ(Render(FALSE), g_events[0].text);
  EXPECT_EQ("callback", g_events[1].what);
  EXPECT_TRUE(g_events[1].descriptionSet); /* the box stored the defaults first */

  g_events.clear();
  options.showOnError = FALSE;
  dhSetErrorOptions(&options);
  FailOnce(E_FAIL, u"no box");
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ("callback", g_events[0].what);
  EXPECT_EQ(u"no box", g_events[0].text);
  // Without a box nothing has rendered the record, so the callback sees a null description; a
  // callback that needs the text has to render first.
  EXPECT_FALSE(g_events[0].descriptionSet);
}

TEST_F(CallContextTest, ShowErrorCutsToFiveHundredElevenCharacters) {
  g_events.clear();
  PlatSetMessageBoxHook(BoxHook);
  // 255 characters of call text and 300 of description exceed 511 even before the labels are
  // counted, so the cut is certain to happen.
  std::u16string call(255, u'c');
  EXCEPINFO info = {};
  info.bstrDescription = SysAllocString(std::u16string(300, u'd').c_str());
  FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &info, 0, call.c_str());
  // Shows the thread's record on request even though showOnError is off, which is also why the
  // failure above added no event of its own.
  EXPECT_EQ(S_OK, dhShowError(nullptr));
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(Render(FALSE).substr(0, 511), g_events[0].text);
}

TEST_F(CallContextTest, AnsiRendering) {
  char buffer[1024];
  EXPECT_EQ(S_OK, dhFormatErrorA(nullptr, buffer, sizeof buffer, TRUE));
  EXPECT_STREQ("No error information available.", buffer);

  FailNested(DISP_E_UNKNOWNNAME, TRUE, u"Zoom", nullptr, 0);
  EXPECT_EQ(S_OK, dhFormatErrorA(nullptr, buffer, sizeof buffer, TRUE));
  EXPECT_STREQ(
      "Member:   .Zoom            = %d\r\nFunction: PutValue\r\nError In: InvokeArray\r\n"
      "Error:    Object doesn't support this property or method: 'Zoom'\r\n"
      "Code:     80020006\r\nSource:   IDispatch Interface",
      buffer);
  EXPECT_EQ(S_OK, dhFormatErrorA(nullptr, nullptr, 0, TRUE));
  EXPECT_EQ(E_INVALIDARG, dhFormatErrorA(nullptr, nullptr, 16, TRUE));

  /* a rendering longer than the buffer fails, leaving a terminated beginning */
  std::u16string call(255, u'c');
  // The call text and 250 two-byte characters need at least 255 + 500 bytes, more than the 512
  // available. Unlike the wide version, the ANSI one reports this as an error.
  EXCEPINFO info = {};
  info.bstrDescription = SysAllocString(std::u16string(250, u'\u00e9').c_str()); /* 2 bytes each */
  FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &info, 0, call.c_str());
  char small[512];
  memset(small, '#', sizeof small);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
            dhFormatErrorA(nullptr, small, sizeof small, TRUE));
  // The bounded search keeps the test inside the buffer if the terminator is missing; the length
  // then equals the size and the assertion fails.
  size_t length = strnlen(small, sizeof small);
  ASSERT_LT(length, sizeof small);
  EXPECT_EQ(0, strncmp(small, "Member:   ccc", 13));
}

TEST_F(CallContextTest, RecordAllocationFailureRecordsNothing) {
  EXCEPINFO info = {};
  // Allocated before the failures are switched on, since this string has to exist for the test to
  // see it freed.
  info.bstrDescription = SysAllocString(u"server text");
  PlatFailAllocation(1, TRUE);
  // Running out of memory for the record must not change the result: the caller still gets the
  // original code.
  EXPECT_EQ(DISP_E_EXCEPTION, FailNested(DISP_E_EXCEPTION, TRUE, u"Build", &info, 0));
  PlatFailAllocation(0, FALSE);
  EXPECT_EQ(nullptr, info.bstrDescription);
  EXPECT_EQ(nullptr, Record());
  // Recording works again at once, so the failed attempt left neither a half-made record nor a
  // wrong depth behind.
  FailOnce(E_FAIL, u"next");
  ASSERT_NE(nullptr, Record());
  EXPECT_EQ(u"next", Text(Record()->callText));
}

TEST_F(CallContextTest, DefaultTextAllocationFailureStillRenders) {
  FailNested(DISP_E_UNKNOWNNAME, TRUE, u"Zoom", nullptr, 0);
  PlatFailAllocation(1, TRUE);
  std::u16string text = Render(TRUE);
  PlatFailAllocation(0, FALSE);
  EXPECT_EQ(nullptr, Record()->source);
  EXPECT_EQ(nullptr, Record()->description);
  // Missing defaults are rendered as empty fields, while member, functions and code still appear.
  // Leaving the pointers null lets a later rendering try again.
  EXPECT_EQ(FixedText(kZoomCall, u"PutValue", u"InvokeArray", u"", u"80020006", u""), text);
  /* the next rendering has memory again and stores the defaults */
  Render(TRUE);
  EXPECT_EQ(u"IDispatch Interface", Text(Record()->source));
}

TEST_F(CallContextTest, StartupAndShutdown) {
  EXPECT_EQ(S_OK, dhStartup(FALSE, TRUE));
  // The second start-up argument sets the flag, and each start-up overwrites the previous choice.
  EXPECT_TRUE(ac::WideTextFlag());
  HRESULT hr = dhStartup(TRUE, FALSE);
  // Accepts any success code, where the start-up above must return exactly S_OK.
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  EXPECT_FALSE(ac::WideTextFlag());
  FailOnce(E_FAIL, u"x");
  ASSERT_NE(nullptr, Record());
  dhShutdown(TRUE);
  EXPECT_EQ(nullptr, Record());
  dhShutdown(FALSE); /* nothing left to free */
}

TEST(CopyWideTextTest, CopiesBoundedAndTerminates) {
  struct {
    const char16_t* source;
    UINT capacity;
    const char16_t* expected;
  } cases[] = {{u"abc", 8, u"abc"},
               {u"abc", 4, u"abc"},
               {u"abcd", 4, u"abc"},
               {u"abc", 1, u""},
               {u"", 3, u""}};
  for (const auto& c : cases) {
    // Nine elements are the largest capacity, 8, plus one guard, so dest[c.capacity] is inside the
    // array for every row.
    OLECHAR dest[9] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    ac::CopyWideText(dest, c.capacity, c.source);
    EXPECT_EQ(c.expected, Text(dest));
    EXPECT_EQ(u'#', dest[c.capacity]) << "wrote past the capacity";
  }
}

// Capacity 0 has no room even for the terminator, so it is a caller's error caught by an
// assertion. The threadsafe style runs the statement in a freshly started process, which suits a
// program that also uses threads.
TEST(CopyWideTextDeathTest, ZeroCapacityAsserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OLECHAR dest[1];
  EXPECT_DEATH(ac::CopyWideText(dest, 0, u"x"), "src/autocall/.*cchDest > 0");
}

TEST(WideFormatTest, Conversions) {
  OLECHAR buffer[32];
  // The result counts characters without the terminator: 2 + 1 + 3 + 1 + 8 + 1 = 16. A null string
  // argument prints as nothing.
  EXPECT_EQ(16, ac::WideFormat(buffer, 32, u"%s|%d|%x|%s", u"ab", -42, 0x8002000Au, nullptr));
  EXPECT_EQ(u"ab|-42|8002000a|", Text(buffer));
  // The smallest int has no positive counterpart, so a conversion that simply negates it would
  // overflow.
  EXPECT_EQ(13, ac::WideFormat(buffer, 32, u"%d %d", (int)0x80000000, 0));
  EXPECT_EQ(u"-2147483648 0", Text(buffer));
  buffer[3] = u'#';
  // Three characters need a capacity of 4. The call returns -1 with the buffer full and no
  // terminator, so the text below is built with an explicit length; callers must not treat the
  // buffer as a string after -1.
  EXPECT_EQ(-1, ac::WideFormat(buffer, 3, u"abc"));
  EXPECT_EQ(u'#', buffer[3]);
  EXPECT_EQ(u"abc", std::u16string(buffer, 3));
  EXPECT_EQ(-1, ac::WideFormat(buffer, 3, u"%s", u"abcdef"));
}

TEST(WideTextTest, LengthAndFind) {
  EXPECT_EQ(0u, ac::WideLength(u""));
  EXPECT_EQ(5u, ac::WideLength(u"a.b.c"));
  const OLECHAR* text = u"a.b.c";
  EXPECT_EQ(text + 1, ac::WideFindChar(text, u'.'));
  EXPECT_EQ(nullptr, ac::WideFindChar(text, u'x'));
  // Searching for 0 finds the terminator at index 5 instead of returning null.
  EXPECT_EQ(text + 5, ac::WideFindChar(text, 0));
}

/* Options changed by one thread while another's calls fail: each completion
   sees the callback or none, never a pointer cleared between test and call. */
std::atomic<int> g_threadCallbacks{0};
void ThreadCallback(ErrorRecord*) { g_threadCallbacks++; }

TEST(ErrorRecordThreadTest, CallbackClearedWhileAnotherThreadFails) {
  enum { kRounds = 2000 };
  std::atomic<bool> done{false};
  std::thread toggler([&done] {
    // showOnError stays FALSE, so no message box can appear while the callback is switched on and
    // off.
    ErrorOptions on = {nullptr, nullptr, FALSE, FALSE, ThreadCallback};
    ErrorOptions off = {};
    while (!done.load()) {
      dhSetErrorOptions(&on);
      dhSetErrorOptions(&off);
    }
  });
  for (int r = 0; r < kRounds; r++) FailOnce(E_FAIL, u"racing");
  done = true;
  toggler.join();
  // Only an upper bound can be checked: how many failures meet the callback depends on timing, and
  // zero is possible.
  EXPECT_LE(g_threadCallbacks.load(), (int)kRounds);
  // This test does not use the fixture, so it has to reset the options and the record itself.
  ErrorOptions none = {};
  dhSetErrorOptions(&none);
  dhClearErrorRecord();
}

/* Each thread's failures go to its own record. */
TEST(ErrorRecordThreadTest, EachThreadHasItsOwnRecord) {
  enum { kThreads = 8, kRounds = 200 };
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t, &mismatches] {
      for (int r = 0; r < kRounds; r++) {
        // Codes differ between threads because r stays below 1000: thread 2, round 5 gives 2005.
        // The largest offset, 7199, fits in the low 16 bits, so the failure bit is untouched.
        HRESULT hr = (HRESULT)(0x80040000u | (unsigned)(t * 1000 + r));
        FailOnce(hr, u"thread");
        ErrorRecord* record = nullptr;
        dhGetErrorRecord(&record);
        if (record == nullptr || record->hresult != hr || !record->completed) mismatches[t]++;
      }
      // The record belongs to this thread, so it has to be cleared here; the main thread's call
      // would reach only its own.
      dhClearErrorRecord();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(0, mismatches[t]) << "thread " << t;
}

/* Threads that start the library and then pass %T text at once: the
   start-up's flag is written and read without a data race (TSan), and
   every call sees ANSI text, as every start-up asked. */
TEST(WideTextThreadTest, StartupAndTextCallsOnManyThreads) {
  enum { kThreads = 4, kRounds = 100 };
  actest::Recorder* recorder = actest::Recorder::New();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([recorder, &failures] {
      dhStartup(TRUE, FALSE);
      for (int r = 0; r < kRounds; r++) {
        // The narrow string goes through variable arguments without type checking, so %T relies on
        // the start-up flag to read it as ANSI; a wrong flag would misread the bytes.
        if (FAILED(dhPutValue(recorder, OLESTR(".Title = %T"), "ansi text"))) failures++;
      }
      // Ends this thread's start-up and frees its record while the other threads may still be
      // making calls.
      dhShutdown(TRUE);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Read after the joins, when no thread is calling the recorder any more. Which thread made the
  // last call does not matter, as they all pass the same text.
  actest::RecordedCall last = recorder->LastInvocation();
  ASSERT_EQ(last.args.size(), 1u);
  EXPECT_EQ(last.args[0].vt(), VT_BSTR);
  EXPECT_EQ(last.args[0].text, u"ansi text");
  recorder->Release();
}

}  // namespace
