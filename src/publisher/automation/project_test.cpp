/*
** Tests of "SBPublisher.Project" through IDispatch: properties, argument
** errors, SourceFiles, the project file and IPersistFile, registration.
*/
#include "publisher/automation/project.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"
#include "publisher/automation/classes.h"
#include "publisher/automation/projectfile.h"
#include "publisher/testing/disp_testutil.h"
#include "publisher/testing/scratch.h"

namespace {

using pubtest::Call;
using pubtest::Invoke;
using pubtest::Outcome;
using pubtest::Put;

/* COM started, the engine registered and one fresh Project object. */
class ProjectTest : public ::testing::Test {
 protected:
  // The order matters: creating the project by its CLSID works only once COM is started and the
  // classes are registered. A failed ASSERT returns from here, but TearDown still runs, so
  // project_ may be null there.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(PublisherRegisterClasses(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SBPublisherProject, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDispatch, reinterpret_cast<void**>(&project_)),
              S_OK);
  }
  // Ends each test with a leak check: project_ must be the last reference, so a collection or
  // IPersistFile pointer that a test forgot to release makes this Release return more than 0. A
  // test that gives up the project itself sets project_ to null first.
  void TearDown() override {
    if (project_ != nullptr) {
      EXPECT_EQ(project_->Release(), 0u);
    }
    // Drops the registration made in SetUp, so that the next test starts from an empty registry.
    PlatResetRegistry();
    CoUninitialize();
  }

  /* A property's value as a VARIANT (the caller's Outcome holds it). */
  void Get(const char16_t* name, Outcome* out) {
    Invoke(project_, name, DISPATCH_PROPERTYGET, {}, out);
    // The ASSERT leaves only this helper, not the test that called it; the caller goes on with
    // whatever out holds.
    ASSERT_EQ(out->hr, S_OK) << pubtest::Narrow(name);
  }
  std::string GetText(const char16_t* name) {
    Outcome out;
    Get(name, &out);
    // EXPECT, not ASSERT, because gtest's fatal assertions need a function that returns void.
    EXPECT_EQ(out.result.vt, VT_BSTR);
    return pubtest::Narrow(out.result.bstrVal);
  }
  LONG Count(IDispatch* files) {
    Outcome out;
    Invoke(files, u"Count", DISPATCH_PROPERTYGET, {}, &out);
    EXPECT_EQ(out.hr, S_OK);
    return out.result.lVal;
  }
  IDispatch* SourceFiles() {
    Outcome out;
    Invoke(project_, u"SourceFiles", DISPATCH_PROPERTYGET, {}, &out);
    EXPECT_EQ(out.result.vt, VT_DISPATCH);
    IDispatch* files = out.result.pdispVal;
    // The Outcome drops its reference when it goes out of scope, so the returned pointer needs one
    // of its own. The caller must release it before TearDown, since the collection also holds a
    // reference to the project.
    files->AddRef();
    return files;
  }

  // The test's one reference to the object; null before creation and after a test has given it up.
  IDispatch* project_ = nullptr;
  pubtest::ScratchDir dir_;
};

// Selects which columns of a PropertyCase count: text_value for kText, the two numbers for the
// others.
enum Kind { kText, kNumber, kFlag };

/* Every property, its default and a value that differs from it. */
struct PropertyCase {
  const char16_t* name;
  Kind kind;
  // UTF-8, and null for numbers and flags. There is no column for a text's default because
  // Expected takes it to be empty.
  const char* text_value;
  LONG default_number; /* numbers and flags (1 true) */
  // For a flag, the opposite of default_number, so that a put which does nothing shows up when the
  // value is read back.
  LONG number_value;
};

// One row for each get/put member of the project; a property added there needs a row here to be
// covered by the default, round-trip and reference-count tests. Some texts carry accents, a
// character beyond U+FFFF, an equals sign or a backslash, which the project file has to keep.
const PropertyCase kProperties[] = {
    {u"AuthorFirstName", kText, "Zo\xc3\xab Dupr\xc3\xa9", 0, 0},
    {u"AuthorFileAs", kText, "Dupr\xc3\xa9, Zo\xc3\xab", 0, 0},
    {u"BookTitle", kText, "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x89 = title", 0, 0},
    {u"Category", kText, "Fiction", 0, 0},
    {u"BookFileName", kText, "my book", 0, 0},
    {u"OutputDirectory", kText, "/tmp/out dir", 0, 0},
    {u"ErrorDirectory", kText, "/tmp/log dir", 0, 0},
    {u"ISBN", kText, "978-0-306-40615-7", 0, 0},
    {u"Publisher", kText, "Acme\\Books", 0, 0},
    {u"PublishDate", kText, "2024-05-01", 0, 0},
    {u"Language", kText, "fr-CA", 0, 0},
    {u"ResourceFolder", kText, "/srv/books/shared", 0, 0},
    {u"CoverImage", kText, "/srv/books/front.jpg", 0, 0},
    {u"Zoom", kNumber, nullptr, 2, 0},
    {u"BuildTarget", kNumber, nullptr, 0, 3},
    {u"ErrorFeedback", kFlag, nullptr, 0, 1},
    {u"Compress", kFlag, nullptr, 0, 1},
    {u"UnderlineLinks", kFlag, nullptr, 1, 0},
    {u"ConvertToJPEG", kFlag, nullptr, 1, 0},
    {u"PreScaleImages", kFlag, nullptr, 1, 0},
    {u"KeepAnchors", kFlag, nullptr, 0, 1},
    {u"Encrypt", kFlag, nullptr, 0, 1},
    {u"RequireISBN", kFlag, nullptr, 0, 1},
    {u"GenerateCover", kFlag, nullptr, 1, 0},
};

/* The value of a property as comparable text: "s:..." / "n:..." / "b:...". */
std::string Shown(const VARIANT& v) {
  // The prefix makes the variant's type part of the comparison: a flag returned as VT_I4 1 gives
  // "n:1" and does not match "b:1".
  switch (v.vt) {
    case VT_BSTR:
      return "s:" + pubtest::Narrow(v.bstrVal);
    case VT_I4:
      return "n:" + std::to_string(v.lVal);
    case VT_BOOL:
      // Only VARIANT_TRUE, which is -1, counts as true; a boolVal of 1 would show as "b:0" and
      // fail a test that expects a set flag.
      return std::string("b:") + (v.boolVal == VARIANT_TRUE ? "1" : "0");
    default:
      return "vt:" + std::to_string(v.vt);
  }
}

// Builds the text that Shown must give for a row. For Zoom that is "n:2" before a put and "n:0"
// after it; for Compress "b:0" and then "b:1".
std::string Expected(const PropertyCase& c, bool changed) {
  LONG n = changed ? c.number_value : c.default_number;
  switch (c.kind) {
    case kText:
      return "s:" + std::string(changed ? c.text_value : "");
    case kNumber:
      return "n:" + std::to_string(n);
    case kFlag:
      return "b:" + std::to_string(n);
  }
  // Reached only for a value outside the enum; the switch has no default, so the function still
  // needs a return here.
  return "";
}

// Makes the argument for a put in the property's natural type, so no conversion is involved:
// VT_BSTR for texts, VT_I4 for numbers, VT_BOOL for flags.
VARIANT NewValue(const PropertyCase& c) {
  switch (c.kind) {
    case kText:
      return vtest::Bstr(c.text_value);
    case kNumber:
      return vtest::I4(c.number_value);
    case kFlag:
      return vtest::Bool(c.number_value != 0);
  }
  return vtest::I4(0);
}

/* Every property: the default, a put and the value read back. */
TEST_F(ProjectTest, EveryPropertyHasItsDefaultAndReadsBackWhatWasPut) {
  // All rows run on the same object, so two text names that shared one field would be caught: the
  // later one would show the earlier one's value instead of its empty default.
  for (const PropertyCase& c : kProperties) {
    Outcome before;
    Get(c.name, &before);
    EXPECT_EQ(Shown(before.result), Expected(c, false)) << pubtest::Narrow(c.name);
    EXPECT_EQ(Put(project_, c.name, NewValue(c)), S_OK) << pubtest::Narrow(c.name);
    Outcome after;
    Get(c.name, &after);
    EXPECT_EQ(Shown(after.result), Expected(c, true)) << pubtest::Narrow(c.name);
  }
}

TEST_F(ProjectTest, NamesAreFoundWithoutRegardToCase) {
  // Neither spelling is the registered "BookTitle", so both the put and the get depend on the
  // lookup ignoring case.
  EXPECT_EQ(Put(project_, u"booktitle", vtest::Bstr("x")), S_OK);
  EXPECT_EQ(GetText(u"BOOKTITLE"), "x");
}

TEST_F(ProjectTest, NumbersOutOfRangeRaiseAndKeepTheValue) {
  struct Case {
    const char16_t* name;
    LONG value;
    // Only a part of the description has to match, which is why some rows give just the start of
    // the sentence.
    const char* message;
  };
  // The values lie just outside each end of the ranges 0 to 2 and 0 to 3, plus the smallest LONG.
  // That one is written as a subtraction because 2147483648 does not fit an int, so negating it
  // would not give an int constant.
  const Case kCases[] = {
      {u"Zoom", 3, "Zoom must be 0 (small), 1 (large) or 2 (both)."},
      {u"Zoom", -1, "Zoom must be 0"},
      {u"BuildTarget", 4, "BuildTarget must be 0 (Open eBook), 1 (1200), 2 (1150) or 3 (1100)."},
      {u"BuildTarget", -2147483647 - 1, "BuildTarget must be 0"},
  };
  for (const Case& c : kCases) {
    Outcome out;
    Invoke(project_, c.name, DISPATCH_PROPERTYPUT, {vtest::I4(c.value)}, &out);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(pubtest::Source(out), "SBPublisher.Project");
    EXPECT_NE(pubtest::Description(out).find(c.message), std::string::npos);
  }
  // Zoom still has its default of 2: NumberHandler checks the range before it assigns, so neither
  // 3 nor -1 was stored.
  Outcome zoom;
  Get(u"Zoom", &zoom);
  EXPECT_EQ(zoom.result.lVal, 2);
}

/* Wrong numbers and kinds of arguments fail the way IDispatch does. */
TEST_F(ProjectTest, ArgumentErrorsAreDispatchErrors) {
  struct Case {
    const char16_t* name;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT hr;
    UINT arg_err; /* 0xFFFFFFFF: not set */
  };
  // Three stages can refuse a call. An unknown name fails in the lookup; a call kind that the
  // member table does not list, such as Zoom as a method or a put to the get-only SourceFiles,
  // gives "member not found"; a wrong count or type is found by the handler's own argument calls.
  // Only a type mismatch sets the argument index. The array is not const because the arguments are
  // moved out of it.
  Case cases[] = {
      {u"ClearAll", DISPATCH_METHOD, {vtest::I4(1)}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
      {u"AddSourceFile", DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
      {u"AddSourceFile",
       DISPATCH_METHOD,
       {vtest::Bstr("a"), vtest::Bstr("b")},
       DISP_E_BADPARAMCOUNT,
       0xFFFFFFFF},
      {u"Save", DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
      {u"BookTitle", DISPATCH_PROPERTYGET, {vtest::I4(1)}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
      {u"Zoom", DISPATCH_PROPERTYPUT, {vtest::Bstr("large")}, DISP_E_TYPEMISMATCH, 0},
      {u"Compress", DISPATCH_PROPERTYPUT, {vtest::Bstr("maybe")}, DISP_E_TYPEMISMATCH, 0},
      {u"Zoom", DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0xFFFFFFFF},
      {u"SourceFiles", DISPATCH_PROPERTYPUT, {vtest::I4(1)}, DISP_E_MEMBERNOTFOUND, 0xFFFFFFFF},
      {u"NoSuchMember", DISPATCH_METHOD, {}, DISP_E_UNKNOWNNAME, 0xFFFFFFFF},
  };
  for (Case& c : cases) {
    Outcome out;
    Invoke(project_, c.name, c.flags, std::move(c.args), &out);
    EXPECT_EQ(out.hr, c.hr) << pubtest::Narrow(c.name);
    EXPECT_EQ(out.argErr, c.arg_err) << pubtest::Narrow(c.name);
  }
}

TEST_F(ProjectTest, TextThatIsNotUnicodeIsRefused) {
  VARIANT bad;
  VariantInit(&bad);
  // 0xD800 opens a surrogate pair, but 'b' cannot close it. WC_ERR_INVALID_CHARS makes the
  // conversion fail instead of putting a replacement character into the title.
  const OLECHAR lone[] = {u'a', 0xD800, u'b'};
  bad.vt = VT_BSTR;
  // The length is passed because the array has no terminating null.
  bad.bstrVal = SysAllocStringLen(lone, 3);
  Outcome out;
  Invoke(project_, u"BookTitle", DISPATCH_PROPERTYPUT, {bad}, &out);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_NE(pubtest::Description(out).find("not valid Unicode"), std::string::npos);
}

TEST_F(ProjectTest, ClearAllRestoresDefaultsAndDropsSources) {
  EXPECT_EQ(Put(project_, u"BookTitle", vtest::Bstr("t")), S_OK);
  // Zoom is set to 0 since its default is 2: a ClearAll that merely zeroed the fields would fail
  // the check below.
  EXPECT_EQ(Put(project_, u"Zoom", vtest::I4(0)), S_OK);
  EXPECT_EQ(Call(project_, u"AddSourceFile", {vtest::Bstr("a.html")}), S_OK);
  EXPECT_EQ(Call(project_, u"ClearAll"), S_OK);
  EXPECT_EQ(GetText(u"BookTitle"), "");
  Outcome zoom;
  Get(u"Zoom", &zoom);
  EXPECT_EQ(zoom.result.lVal, 2);
  IDispatch* files = SourceFiles();
  EXPECT_EQ(Count(files), 0);
  files->Release();
}

TEST_F(ProjectTest, AddSourceFileRefusesAnEmptyPath) {
  Outcome out;
  Invoke(project_, u"AddSourceFile", DISPATCH_METHOD, {vtest::Bstr("")}, &out);
  // An empty string converts without error, so the argument itself is accepted; the handler's own
  // check raises the exception.
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_NE(pubtest::Description(out).find("empty path"), std::string::npos);
}

/* Count, Item (1-based, also the default member), _NewEnum; the view is
   live and keeps its project alive. */
TEST_F(ProjectTest, SourceFilesCollection) {
  // These files need not exist, as AddSourceFile stores the path without looking at the disk.
  const char* kPaths[] = {"one.html", "/tmp/two words.html", "dr\xc3\xa9i.htm"};
  // Fetched before any source is added, so the later count of 3 shows that the collection reads
  // the project's current list rather than a copy.
  IDispatch* files = SourceFiles();
  EXPECT_EQ(Count(files), 0);
  for (const char* p : kPaths) EXPECT_EQ(Call(project_, u"AddSourceFile", {vtest::Bstr(p)}), S_OK);
  EXPECT_EQ(Count(files), 3);
  for (LONG i = 1; i <= 3; i++) {
    Outcome item;
    Invoke(files, u"Item", DISPATCH_METHOD, {vtest::I4(i)}, &item);
    EXPECT_EQ(Shown(item.result), std::string("s:") + kPaths[i - 1]);
  }
  VARIANT index = vtest::I4(2), value;
  VariantInit(&value);
  // One positional argument and no named ones. Invoke is called directly with DISPID_VALUE to
  // reach Item as the default member without a name lookup; index 2 gives kPaths[1].
  DISPPARAMS params = {&index, nullptr, 1, 0};
  EXPECT_EQ(files->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &value, nullptr,
                          nullptr),
            S_OK);
  EXPECT_EQ(Shown(value), std::string("s:") + kPaths[1]);
  VariantClear(&value);
  // Just below the range, just above it, and negative, which must not turn into a huge unsigned
  // index. The call itself returns DISP_E_EXCEPTION; the bad-index code travels in the exception's
  // scode.
  for (LONG bad : {0, 4, -1}) {
    Outcome out;
    Invoke(files, u"Item", DISPATCH_METHOD, {vtest::I4(bad)}, &out);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.excep.scode, DISP_E_BADINDEX);
    EXPECT_NE(pubtest::Description(out).find("use 1 to 3"), std::string::npos);
  }
  Outcome kind;
  Invoke(files, u"Item", DISPATCH_METHOD, {vtest::Bstr("first")}, &kind);
  EXPECT_EQ(kind.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(kind.argErr, 0u);

  Outcome newEnum;
  Invoke(files, u"_NewEnum", DISPATCH_PROPERTYGET, {}, &newEnum);
  ASSERT_EQ(newEnum.hr, S_OK);
  // _NewEnum hands back a plain IUnknown, so the enumerator interface has to be queried for and
  // released separately.
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(
      newEnum.result.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)),
      S_OK);
  std::vector<std::string> seen;
  VARIANT v;
  ULONG fetched = 0;
  // Past the last path Next no longer returns S_OK, which ends the loop. Each round clears v,
  // because the next call overwrites it without freeing the string.
  while (items->Next(1, &v, &fetched) == S_OK && fetched == 1) {
    seen.push_back(Shown(v));
    VariantClear(&v);
  }
  items->Release();
  EXPECT_EQ(seen,
            (std::vector<std::string>{std::string("s:") + kPaths[0], std::string("s:") + kPaths[1],
                                      std::string("s:") + kPaths[2]}));

  /* The collection outlives the caller's reference to the project. */
  EXPECT_EQ(project_->Release(), 1u);
  // The test's reference is gone, so TearDown must not release it again.
  project_ = nullptr;
  EXPECT_EQ(Count(files), 3);
  // The collection's last reference; its destructor then releases the project. newEnum is still
  // alive at this point, so a count of 0 also shows that the enumerator works on its own copies
  // and holds no reference to the collection.
  EXPECT_EQ(files->Release(), 0u);
}

TEST_F(ProjectTest, ReferenceCountsStayBalanced) {
  EXPECT_EQ(project_->AddRef(), 2u);
  EXPECT_EQ(project_->Release(), 1u);
  IDispatch* files = SourceFiles();
  EXPECT_EQ(project_->AddRef(), 3u); /* the caller's, the collection's, this one */
  project_->Release();
  // Destroying the collection also gives back its reference to the project, which leaves only the
  // caller's.
  EXPECT_EQ(files->Release(), 0u);
  IPersistFile* file = nullptr;
  ASSERT_EQ(project_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(project_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b); /* one identity */
  a->Release();
  b->Release();
  // Both interfaces share one count, so 1 is the reference held through project_.
  EXPECT_EQ(file->Release(), 1u);
  for (const PropertyCase& c : kProperties) {
    Outcome out;
    Get(c.name, &out);
  }
  // AddRef returns 2 only if the count was 1 before, so reading all the properties left no
  // reference behind.
  EXPECT_EQ(project_->AddRef(), 2u);
  project_->Release();
}

/* Values that a line-based format could lose: separators, escapes, control
   characters, leading blanks and surrogate pairs. */
const char* const kAwkwardTexts[] = {
    "  leading and trailing  ", "a=b=c",        "back\\slash\\n",
    "line\nbreak\r\nand\ttab",  "\x01\x1f\x7f", "\xf0\x9f\x93\x96 \xe4\xb9\xa6",
};

/* Saves a project with every property changed and awkward text, opens the
   file again through CoGetObject and compares every value. */
TEST_F(ProjectTest, SaveThenCoGetObjectRoundTripsEverything) {
  // Every property moves off its default first, so a value that is missing from the saved file
  // comes back different. Category and Publisher are then overwritten with the line-break and
  // control-character texts.
  for (const PropertyCase& c : kProperties) ASSERT_EQ(Put(project_, c.name, NewValue(c)), S_OK);
  ASSERT_EQ(Put(project_, u"Category", vtest::Bstr(kAwkwardTexts[3])), S_OK);
  ASSERT_EQ(Put(project_, u"Publisher", vtest::Bstr(kAwkwardTexts[4])), S_OK);
  for (const char* text : kAwkwardTexts) {
    ASSERT_EQ(Call(project_, u"AddSourceFile", {vtest::Bstr(text)}), S_OK);
  }
  std::string path = dir_ / "my project.sbproj";
  ASSERT_EQ(Call(project_, u"Save", {vtest::Bstr(path)}), S_OK);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1); /* no temporary file left behind */

  IDispatch* copy = nullptr;
  std::u16string wide = vtest::Widen(path);
  ASSERT_EQ(CoGetObject(wide.c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(&copy)),
            S_OK);
  // The two objects are compared with each other and not with the table, because Category and
  // Publisher no longer hold their table values.
  for (const PropertyCase& c : kProperties) {
    Outcome a, b;
    Invoke(project_, c.name, DISPATCH_PROPERTYGET, {}, &a);
    Invoke(copy, c.name, DISPATCH_PROPERTYGET, {}, &b);
    EXPECT_EQ(Shown(a.result), Shown(b.result)) << pubtest::Narrow(c.name);
  }
  Outcome filesOut;
  Invoke(copy, u"SourceFiles", DISPATCH_PROPERTYGET, {}, &filesOut);
  IDispatch* files = filesOut.result.pdispVal;
  ASSERT_EQ(Count(files), (LONG)(sizeof kAwkwardTexts / sizeof *kAwkwardTexts));
  for (LONG i = 1; i <= Count(files); i++) {
    Outcome item;
    Invoke(files, u"Item", DISPATCH_METHOD, {vtest::I4(i)}, &item);
    EXPECT_EQ(Shown(item.result), std::string("s:") + kAwkwardTexts[i - 1]);
  }
  EXPECT_EQ(copy->Release(), 1u); /* filesOut still holds the collection */
}

/* A file name that is not UTF-8 reaches the engine as U+DC80-U+DCFF, one
   per byte (the layer's ANSI page); saved, it is an \xHH escape in the
   file, and both ways of opening the file give the same name back. */
TEST_F(ProjectTest, NamesThatAreNotUtf8SurviveSaveAndOpen) {
  // The low byte of each escape is the file name's byte: U+DCE9 stands for E9 and U+DCFF for FF.
  // Such lone surrogates pass only for paths, which go through WideToFileName; as a BookTitle they
  // would be refused.
  const OLECHAR kName[] = u"caf\xdce9.html";
  const OLECHAR kFolder[] = u"/out/\xdcff";
  ASSERT_EQ(Call(project_, u"AddSourceFile", {vtest::Bstr(kName)}), S_OK);
  ASSERT_EQ(Put(project_, u"OutputDirectory", vtest::Bstr(kFolder)), S_OK);
  std::string path = dir_ / "odd.sbproj";
  ASSERT_EQ(Call(project_, u"Save", {vtest::Bstr(path)}), S_OK);
  std::string text = pubtest::ReadFile(path);
  // The line breaks on both sides make the match cover a whole line of the file, so nothing extra
  // can stand before or after the value.
  EXPECT_NE(text.find("\nSource=caf\\xE9.html\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nOutputDirectory=/out/\\xFF\n"), std::string::npos) << text;

  auto expectNames = [&](IDispatch* opened) {
    Outcome folder, filesOut, item;
    Invoke(opened, u"OutputDirectory", DISPATCH_PROPERTYGET, {}, &folder);
    ASSERT_EQ(folder.result.vt, VT_BSTR);
    // Compared as UTF-16 units, so that the lone surrogates are checked without another
    // conversion.
    EXPECT_EQ(std::u16string(folder.result.bstrVal), std::u16string(kFolder));
    Invoke(opened, u"SourceFiles", DISPATCH_PROPERTYGET, {}, &filesOut);
    Invoke(filesOut.result.pdispVal, u"Item", DISPATCH_METHOD, {vtest::I4(1)}, &item);
    ASSERT_EQ(item.result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(item.result.bstrVal), std::u16string(kName));
  };
  IDispatch* copy = nullptr;
  std::u16string wide = vtest::Widen(path);
  ASSERT_EQ(CoGetObject(wide.c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(&copy)),
            S_OK);
  expectNames(copy);
  copy->Release();
  // Empties the object first, so that the names checked after Open can only have come from the
  // file.
  ASSERT_EQ(Call(project_, u"ClearAll", {}), S_OK);
  ASSERT_EQ(Call(project_, u"Open", {vtest::Bstr(path)}), S_OK);
  expectNames(project_);
}

TEST_F(ProjectTest, SaveFailureRaisesAndNamesThePath) {
  Outcome out;
  // The folder "missing" was not created, so the write fails. Through IDispatch this is an
  // exception with a description, whereas IPersistFile::Save returns a bare HRESULT.
  Invoke(project_, u"Save", DISPATCH_METHOD, {vtest::Bstr(dir_ / "missing/p.sbproj")}, &out);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(pubtest::Source(out), "SBPublisher.Project");
  EXPECT_NE(pubtest::Description(out).find("missing/p.sbproj\" cannot be written"),
            std::string::npos);
}

/* Both ways of saving refuse to overwrite a source or a file that is not
   a project file: the method raises and says why, IPersistFile::Save
   returns the access-denied code; the file is left as it was. */
TEST_F(ProjectTest, SaveNeverOverwritesASourceOrAForeignFile) {
  std::string source = pubtest::WriteFile(dir_ / "ch.html", "<h1>c</h1>");
  std::string notes = pubtest::WriteFile(dir_ / "notes.txt", "mine");
  ASSERT_EQ(Call(project_, u"AddSourceFile", {vtest::Bstr(source)}), S_OK);
  IPersistFile* file = nullptr;
  ASSERT_EQ(project_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  const struct {
    std::string path;
    const char* why;
  } kCases[] = {
      {source, "would replace one of the project's sources"},
      {notes, "exists and is not a project file"},
  };
  for (const auto& c : kCases) {
    Outcome out;
    Invoke(project_, u"Save", DISPATCH_METHOD, {vtest::Bstr(c.path)}, &out);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << c.path;
    EXPECT_EQ(pubtest::Source(out), "SBPublisher.Project");
    EXPECT_NE(pubtest::Description(out).find(c.why), std::string::npos)
        << pubtest::Description(out);
    // The same refusal through the other interface, where FileFailure turns EEXIST into
    // STG_E_ACCESSDENIED.
    std::u16string wide = vtest::Widen(c.path);
    EXPECT_EQ(file->Save(wide.c_str(), TRUE), STG_E_ACCESSDENIED) << c.path;
  }
  // Reading both files back shows that the refusal came before anything was written to them.
  EXPECT_EQ(pubtest::ReadFile(source), "<h1>c</h1>");
  EXPECT_EQ(pubtest::ReadFile(notes), "mine");
  /* a project file saved earlier is replaced as before, both ways */
  std::string saved = dir_ / "p.sbproj";
  ASSERT_EQ(Call(project_, u"Save", {vtest::Bstr(saved)}), S_OK);
  std::u16string wide = vtest::Widen(saved);
  EXPECT_EQ(file->Save(wide.c_str(), TRUE), S_OK);
  // A null name means the current file, which the saves above have set; on a project without one
  // SaveFile returns E_UNEXPECTED.
  EXPECT_EQ(file->Save(nullptr, FALSE), S_OK);
  file->Release();
}

TEST_F(ProjectTest, MalformedFileIsRefusedAndLeavesTheProject) {
  std::string path = pubtest::WriteFile(
      dir_ / "bad.sbproj", std::string(pub::kProjectFileHeader) + "\nBookTitle=x\nZoom=7\n");
  ASSERT_EQ(Put(project_, u"BookTitle", vtest::Bstr("kept")), S_OK);
  Outcome out;
  Invoke(project_, u"Open", DISPATCH_METHOD, {vtest::Bstr(path)}, &out);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_NE(
      pubtest::Description(out).find(
          "Line 3 of the project file needs a whole number from 0 to 2; correct or remove it."),
      std::string::npos)
      << pubtest::Description(out);
  EXPECT_EQ(GetText(u"BookTitle"), "kept");

  IDispatch* copy = nullptr;
  std::u16string wide = vtest::Widen(path);
  // Here the error comes from IPersistFile::Load, which reports a malformed file as the Win32
  // invalid-data code 13 wrapped in an HRESULT.
  EXPECT_EQ(CoGetObject(wide.c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(&copy)),
            HRESULT_FROM_WIN32(13L));
  EXPECT_EQ(copy, nullptr);
}

TEST_F(ProjectTest, PersistFileStateAndErrors) {
  IPersistFile* file = nullptr;
  ASSERT_EQ(project_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  CLSID clsid;
  EXPECT_EQ(file->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_SBPublisherProject);
  EXPECT_EQ(file->IsDirty(), S_FALSE);
  LPOLESTR name = nullptr;
  // S_FALSE is a success code: the prompt has still been allocated and must be freed like a real
  // path.
  EXPECT_EQ(file->GetCurFile(&name), S_FALSE);
  EXPECT_EQ(pubtest::Narrow(name), "*.sbproj");
  CoTaskMemFree(name);

  ASSERT_EQ(Put(project_, u"BookTitle", vtest::Bstr("t")), S_OK);
  EXPECT_EQ(file->IsDirty(), S_OK);
  std::u16string path = vtest::Widen(dir_ / "p.sbproj");
  // TRUE makes the new path the current file and clears the dirty flag; with FALSE on a named path
  // SaveFile would leave both as they were.
  EXPECT_EQ(file->Save(path.c_str(), TRUE), S_OK);
  EXPECT_EQ(file->IsDirty(), S_FALSE);
  EXPECT_EQ(file->GetCurFile(&name), S_OK);
  EXPECT_EQ(name, path);
  CoTaskMemFree(name);

  std::u16string missing = vtest::Widen(dir_ / "none.sbproj");
  EXPECT_EQ(file->Load(missing.c_str(), STGM_READ), STG_E_FILENOTFOUND);
  EXPECT_EQ(file->Load(path.c_str(), STGM_READ), S_OK);
  EXPECT_EQ(GetText(u"BookTitle"), "t");
  file->Release();
}

TEST_F(ProjectTest, RegistrationServesProgIdsAndCreation) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"SBPublisher.Project", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_SBPublisherProject);
  EXPECT_EQ(CLSIDFromProgID(u"SBPublisher.Builder", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_SBPublisherBuilder);
  IDispatch* builder = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&builder)),
            S_OK);
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->Release(), 0u);
  // Removes the classes while project_ is still alive: the live object stays usable and is
  // released in TearDown, and only new creations fail.
  PlatResetRegistry();
  EXPECT_EQ(CoCreateInstance(CLSID_SBPublisherProject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&builder)),
            REGDB_E_CLASSNOTREG);
}

/*
** Every allocation of the layer failing in turn: each step either succeeds
** or fails cleanly (no crash, no leak under the sanitizers, the object
** still usable), and the whole sequence succeeds once allocation works.
*/
TEST_F(ProjectTest, FailedAllocationsFailCleanly) {
  auto sequence = [this]() -> bool {
    bool ok = Put(project_, u"BookTitle", vtest::Bstr("Caf\xc3\xa9")) == S_OK;
    // The call stands to the left of &&, so it is made even when an earlier step has failed; each
    // step has to cope with the failure, not just the first.
    ok = Call(project_, u"AddSourceFile", {vtest::Bstr("a.html")}) == S_OK && ok;
    Outcome title, files, item, range, bad;
    Invoke(project_, u"BookTitle", DISPATCH_PROPERTYGET, {}, &title);
    Invoke(project_, u"SourceFiles", DISPATCH_PROPERTYGET, {}, &files);
    ok = ok && title.hr == S_OK && files.hr == S_OK;
    // After a failed call there is no collection to invoke, so its members are tried only on
    // success.
    if (files.hr == S_OK) {
      Invoke(files.result.pdispVal, u"Item", DISPATCH_METHOD, {vtest::I4(1)}, &item);
      Invoke(files.result.pdispVal, u"_NewEnum", DISPATCH_METHOD, {}, &range);
      ok = ok && item.hr == S_OK && range.hr == S_OK;
    }
    Invoke(project_, u"Zoom", DISPATCH_PROPERTYPUT, {vtest::I4(9)}, &bad);
    // An allocation failure while raising gives E_OUTOFMEMORY or an empty description in place of
    // the expected exception, and counts as a failed step.
    return ok && bad.hr == DISP_E_EXCEPTION && !pubtest::Description(bad).empty();
  };
  PlatResetAllocationCount();
  ASSERT_TRUE(sequence());
  // The allocations of one successful pass; failing number 1, 2 and so on up to this count reaches
  // each of them once.
  unsigned long needed = PlatAllocationCount();
  ASSERT_GT(needed, 0u);
  for (unsigned long n = 1; n <= needed; n++) {
    // Runs before the failure is armed, so it must succeed. It also drops the source added by the
    // round before, so that every round starts from the same state.
    ASSERT_EQ(Call(project_, u"ClearAll"), S_OK);
    PlatFailAllocation(n, FALSE);
    // The result is ignored, since a step may fail here; what counts is that nothing crashes and
    // that the object still works afterwards.
    sequence();
    // Disarms the failure, in case the sequence ended before reaching allocation n; otherwise it
    // could strike the next ClearAll.
    PlatFailAllocation(0, FALSE);
  }
  ASSERT_EQ(Call(project_, u"ClearAll"), S_OK);
  EXPECT_TRUE(sequence());
  // A count of 2 after AddRef shows that no failed round left a reference on the project.
  EXPECT_EQ(project_->AddRef(), 2u);
  project_->Release();
}

}  // namespace
