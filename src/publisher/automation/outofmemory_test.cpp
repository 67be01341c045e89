/*
** Builds that run out of memory: operator new refuses one allocation (or
** every one from some point on) at points spread over a whole Build or
** GenerateOEBFF, through loading, images, conversion and writing the
** package. Every such call fails cleanly, as a failed build does: the
** engine's exception with scode E_OUTOFMEMORY, the earlier book byte for
** byte as it was and nothing left beside it. This program replaces the
** global operator new (testing/newfault.cpp), so it is a program of its
** own.
*/
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/registry.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"
#include "publisher/automation/classes.h"
#include "publisher/support/threads.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/disp_testutil.h"
#include "publisher/testing/imagefixtures.h"
#include "publisher/testing/newfault.h"
#include "publisher/testing/scratch.h"

namespace {

using pubtest::Call;
using pubtest::Outcome;
using pubtest::Put;

std::string Chapter(const std::string& text) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><title>One</title>"
         "<style>p { margin: 1em; }</style></head>\n<body><h1 id=\"start\">Chapter</h1><p>" +
         text + "</p><p><img src=\"pic.png\" alt=\"a picture\"/></p>" +
         "<p><a href=\"ch2.html#two\">on</a></p></body></html>\n";
}

const char kSecond[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Two</title></head>\n"
    "<body><h1 id=\"two\">Two</h1><p>More <b>text</b>.</p></body></html>\n";

/* The names whose bytes differ between two snapshots. */
std::string Changed(const std::map<std::string, std::string>& a,
                    const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names += " " + name;
  for (const auto& entry : b)
    if (!a.count(entry.first)) names += " " + entry.first + " (new)";
  return names;
}

/* Every file under dir with its bytes. */
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    files[e.path().string()] = e.is_regular_file() ? pubtest::ReadFile(e.path()) : "(folder)";
  return files;
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pub::SetWriterThreads(1); /* the same allocations in the same order every run */
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(PublisherRegisterClasses(), S_OK);
    ASSERT_EQ(Create(u"SBPublisher.Project", &project_), S_OK);
    ASSERT_EQ(Create(u"SBPublisher.Builder", &builder_), S_OK);
    pubtest::WriteFile(dir_ / "src/pic.png", imgtest::Png(40, 30, 3, imgtest::Noise(40, 30, 3)));
    chapter_ = pubtest::WriteFile(dir_ / "src/ch1.html", Chapter("First text."));
    for (const std::string& path : {chapter_, pubtest::WriteFile(dir_ / "src/ch2.html", kSecond)})
      ASSERT_EQ(Call(project_, u"AddSourceFile", {vtest::Bstr(path)}), S_OK);
    ASSERT_EQ(Put(project_, u"BookFileName", vtest::Bstr("book")), S_OK);
    ASSERT_EQ(Put(project_, u"BookTitle", vtest::Bstr("A Book")), S_OK);
    ASSERT_EQ(Put(project_, u"OutputDirectory", vtest::Bstr(dir_ / "out")), S_OK);
    /* the smallest screen: every failing build draws the cover anew */
    ASSERT_EQ(Put(project_, u"BuildTarget", vtest::I4(3)), S_OK);
  }
  void TearDown() override {
    pubtest::StopFailingNew();
    EXPECT_EQ(builder_->Release(), 0u);
    EXPECT_EQ(project_->Release(), 0u);
    PlatResetRegistry();
    CoUninitialize();
    pub::SetWriterThreads(0);
  }
  static HRESULT Create(const char16_t* progId, IDispatch** out) {
    return pubtest::Create(progId, out);
  }
  /* Calls member with the project (and flat true for GenerateOEBFF), the
     allocation fault armed only around the engine's own Invoke: the
     arguments are made before, and nothing of the test allocates while
     it is armed. fail < 0: no fault. */
  void Run(const char16_t* member, long fail, bool repeat, Outcome* out) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(member)};
    ASSERT_EQ(builder_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    VARIANT args[2] = {vtest::Bool(true), vtest::Object(project_)};
    bool oeb = std::u16string(member) == u"GenerateOEBFF";
    DISPPARAMS params = {oeb ? args : args + 1, nullptr, oeb ? 2u : 1u, 0};
    if (fail >= 0) pubtest::FailNew(fail, repeat);
    out->hr = builder_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                               &out->result, &out->excep, &out->argErr);
    pubtest::StopFailingNew();
    for (VARIANT& v : args) VariantClear(&v);
  }
  /* The allocations of one successful call of member. */
  long CountAllocations(const char16_t* member) {
    Outcome out;
    pubtest::ResetNewCount();
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(member)};
    builder_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    VARIANT args[2] = {vtest::Bool(true), vtest::Object(project_)};
    bool oeb = std::u16string(member) == u"GenerateOEBFF";
    DISPPARAMS params = {oeb ? args : args + 1, nullptr, oeb ? 2u : 1u, 0};
    pubtest::ResetNewCount();
    out.hr = builder_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                              &out.result, &out.excep, &out.argErr);
    long count = pubtest::NewCount();
    for (VARIANT& v : args) VariantClear(&v);
    EXPECT_EQ(out.hr, S_OK) << pubtest::Description(out);
    return count;
  }

  pubtest::ScratchDir dir_;
  std::string chapter_;
  IDispatch* project_ = nullptr;
  IDispatch* builder_ = nullptr;
};

/*
** A Build and a GenerateOEBFF of a changed book, refused one allocation at
** every point of the whole call (or at 1000 points spread over it), and
** refused every allocation from one point in ten on:
** each call fails with the engine's exception and E_OUTOFMEMORY, and the
** output folder, the earlier book in it, is as it was. Afterwards the
** same call succeeds.
*/
TEST_F(OutOfMemoryTest, EveryStageFailsCleanlyAndKeepsTheEarlierBook) {
  for (const char16_t* member : {u"Build", u"GenerateOEBFF"}) {
    SCOPED_TRACE(pubtest::Narrow(member));
    /* an Open eBook cover is drawn at its own, larger size: the package's
       sweep takes the picture as its cover instead (the EPUB sweep covers
       drawing) */
    if (std::u16string(member) == u"GenerateOEBFF") {
      ASSERT_EQ(Put(project_, u"CoverImage", vtest::Bstr(dir_ / "src/pic.png")), S_OK);
    }
    /* the call to sweep, the new text's book over an earlier one, counted
       once; then the earlier book written again */
    Outcome first;
    Run(member, -1, false, &first);
    ASSERT_EQ(first.hr, S_OK) << pubtest::Description(first);
    pubtest::WriteFile(chapter_, Chapter("Second text, longer than the first."));
    long total = CountAllocations(member);
    ASSERT_GT(total, 300);
    pubtest::WriteFile(chapter_, Chapter("First text."));
    Run(member, -1, false, &first);
    ASSERT_EQ(first.hr, S_OK) << pubtest::Description(first);
    pubtest::WriteFile(chapter_, Chapter("Second text, longer than the first."));
    const std::map<std::string, std::string> earlier = Snapshot(dir_ / "out");
    long step = std::max(1L, total / 1000);
    int failed = 0;
    for (long k = 0; k < total + step; k += step) {
      for (bool repeat : {false, true}) {
        if (repeat && (k / step) % 10 != 0) continue;
        Outcome out;
        Run(member, k, repeat, &out);
        if (!pubtest::NewFailed()) {
          /* past the call's last allocation: it succeeded */
          EXPECT_EQ(out.hr, S_OK) << k << ": " << pubtest::Description(out);
          continue;
        }
        failed++;
        EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << "allocation " << k << " of " << total;
        EXPECT_EQ(out.excep.scode, E_OUTOFMEMORY) << "allocation " << k;
        EXPECT_EQ(pubtest::Source(out), "SBPublisher.Builder") << "allocation " << k;
        EXPECT_TRUE(pubtest::Contains(pubtest::Description(out), "ran out of memory"))
            << "allocation " << k << ": " << pubtest::Description(out);
        EXPECT_EQ(Changed(earlier, Snapshot(dir_ / "out")), "")
            << "allocation " << k << (repeat ? " on" : "") << ": the output folder changed";
      }
    }
    EXPECT_GE(failed, total / step) << "every point in the call refused an allocation";
    /* on several threads the point falls on any of them: a refusal on a
       worker thread fails the call the same way */
    pub::SetWriterThreads(4);
    const std::map<std::string, std::string> before = Snapshot(dir_ / "out");
    for (long k = 0; k < total; k += std::max(1L, total / 40)) {
      Outcome out;
      Run(member, k, true, &out);
      if (!pubtest::NewFailed()) continue;
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << "threads, allocation " << k;
      EXPECT_EQ(out.excep.scode, E_OUTOFMEMORY) << "threads, allocation " << k;
      EXPECT_EQ(Changed(before, Snapshot(dir_ / "out")), "") << "threads, allocation " << k;
    }
    pub::SetWriterThreads(1);
    Outcome last;
    Run(member, -1, false, &last);
    EXPECT_EQ(last.hr, S_OK) << pubtest::Description(last);
    EXPECT_FALSE(Snapshot(dir_ / "out") == earlier) << "the new book is written";
  }
}

/* The other entry points: a class factory and a project's IPersistFile
   give E_OUTOFMEMORY, and a property put fails as the engine's
   exception. */
TEST_F(OutOfMemoryTest, ObjectsAndProjectFilesFailCleanly) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"SBPublisher.Builder", &clsid), S_OK);
  IDispatch* object = nullptr;
  pubtest::FailNew(0);
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&object));
  pubtest::StopFailingNew();
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);

  IPersistFile* file = nullptr;
  ASSERT_EQ(project_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  std::u16string path;
  for (char c : dir_ / "book.sbproj") path += char16_t(c);
  ASSERT_EQ(file->Save(path.c_str(), TRUE), S_OK);
  const std::string saved = pubtest::ReadFile(dir_ / "book.sbproj");
  ASSERT_EQ(Put(project_, u"BookTitle", vtest::Bstr("Another title")), S_OK);
  for (long k = 0; k < 40; k++) {
    pubtest::FailNew(k, true);
    hr = file->Save(nullptr, TRUE);
    pubtest::StopFailingNew();
    if (hr == S_OK) break;
    EXPECT_EQ(hr, E_OUTOFMEMORY) << k;
    EXPECT_EQ(pubtest::ReadFile(dir_ / "book.sbproj"), saved) << k;
    pubtest::FailNew(k, true);
    hr = file->Load(path.c_str(), STGM_READ);
    pubtest::StopFailingNew();
    EXPECT_EQ(hr, E_OUTOFMEMORY) << k;
  }
  file->Release();

  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(u"BookTitle")};
  ASSERT_EQ(project_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  VARIANT value = vtest::Bstr("A title long enough not to fit in a short string's buffer");
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &named, 1, 1};
  Outcome out;
  pubtest::FailNew(0);
  out.hr = project_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                            nullptr, &out.excep, &out.argErr);
  pubtest::StopFailingNew();
  VariantClear(&value);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.excep.scode, E_OUTOFMEMORY);
  EXPECT_EQ(pubtest::Source(out), "SBPublisher.Project");
  EXPECT_TRUE(pubtest::Contains(pubtest::Description(out), "ran out of memory"));
}

}  // namespace
