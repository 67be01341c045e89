/*
** The call library against the built-in engine: a Project's properties read
** back as typed results, its SourceFiles enumerated, and a saved project
** bound again from its file.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "autocall/autocall.h"
#include "platform/registry.h"
#include "publisher/automation/classes.h"

namespace {

class EngineTest : public ::testing::Test {
 protected:
  // The classes must be registered before the object can be created. A failed ASSERT ends SetUp
  // early, but TearDown still runs.
  void SetUp() override {
    ASSERT_EQ(S_OK, dhStartup(TRUE, FALSE));
    ASSERT_EQ(S_OK, PublisherRegisterClasses());
    ASSERT_EQ(S_OK, dhCreateObject(u"SBPublisher.Project", nullptr, &project_));
    ASSERT_EQ(S_OK, dhCallMethod(project_, u".ClearAll()"));
  }
  void TearDown() override {
    // The project goes first, while its class and the library are still up. It is null when SetUp
    // stopped before creating it.
    if (project_ != nullptr) project_->Release();
    PlatUnregisterClass(CLSID_SBPublisherProject);
    PlatUnregisterClass(CLSID_SBPublisherBuilder);
    dhShutdown(TRUE);
  }
  /* The rendered error record, for failure messages. */
  static std::string Error() {
    char text[1024] = "";
    dhFormatErrorA(nullptr, text, sizeof text, TRUE);
    return text;
  }

  IDispatch* project_ = nullptr;
};

/* Reads BookTitle (%s), Zoom (%d) and Compress (%b) of project into the outputs. */
void ReadBack(IDispatch* project, std::string* title, LONG* zoom, BOOL* compress) {
  // A failed ASSERT leaves only this helper, not the calling test. The callers start with an empty
  // title, zoom -1 and compress 0, none of which they expect back, so an early return fails their
  // checks too.
  char* text = nullptr;
  ASSERT_EQ(S_OK, dhGetValue(u"%s", &text, project, u".BookTitle"));
  ASSERT_NE(nullptr, text);
  *title = text;
  // The text handed back for %s is freed as a BSTR although it is read as char, hence the cast.
  SysFreeString((BSTR)text);
  ASSERT_EQ(S_OK, dhGetValue(u"%d", zoom, project, u".Zoom"));
  ASSERT_EQ(S_OK, dhGetValue(u"%b", compress, project, u".Compress"));
}

TEST_F(EngineTest, ProjectPropertiesReadBack) {
  // The literal is split because "c" is a hex digit: written in one piece, the escape \xBC would
  // swallow the "c" of "cke".
  ASSERT_EQ(S_OK, dhPutValue(project_, u".BookTitle = %s",
                             "Die Br\xC3\xBC"
                             "cke"))
      << Error();
  ASSERT_EQ(S_OK, dhPutValue(project_, u".Zoom = %d", 2)) << Error();
  ASSERT_EQ(S_OK, dhPutValue(project_, u".Compress = %b", TRUE)) << Error();
  std::string title;
  LONG zoom = -1;
  BOOL compress = 0;
  ReadBack(project_, &title, &zoom, &compress);
  EXPECT_EQ(
      "Die Br\xC3\xBC"
      "cke",
      title);
  EXPECT_EQ(2, zoom);
  EXPECT_EQ(-1, compress); /* VARIANT_TRUE sign-extended */

  // Clearing the flag again shows that the read follows the stored value and is not simply true.
  ASSERT_EQ(S_OK, dhPutValue(project_, u".Compress = %b", FALSE));
  ASSERT_EQ(S_OK, dhGetValue(u"%b", &compress, project_, u".Compress"));
  EXPECT_EQ(0, compress);

  BSTR wide = nullptr; /* the same text as a BSTR, and Zoom as text */
  ASSERT_EQ(S_OK, dhGetValue(u"%S", &wide, project_, u".BookTitle"));
  EXPECT_EQ(std::u16string(u"Die Brücke"), std::u16string(wide));
  SysFreeString(wide);
  // Zoom was put as a number; asking for it with %S converts it to the text "2".
  ASSERT_EQ(S_OK, dhGetValue(u"%S", &wide, project_, u".Zoom"));
  EXPECT_EQ(std::u16string(u"2"), std::u16string(wide));
  SysFreeString(wide);

  /* a value the engine refuses is its automation exception */
  EXPECT_EQ(DISP_E_EXCEPTION, dhPutValue(project_, u".Zoom = %d", 7));
  // The refused 7 must leave the earlier value of 2 in place.
  ASSERT_EQ(S_OK, dhGetValue(u"%d", &zoom, project_, u".Zoom"));
  EXPECT_EQ(2, zoom);
}

TEST_F(EngineTest, SourceFilesCollection) {
  // The paths are not in alphabetical order, so the comparison at the end would notice a sorted
  // collection.
  const char* paths[] = {"one.html", "chapters/two.html", "three.htm"};
  for (const char* path : paths) {
    ASSERT_EQ(S_OK, dhCallMethod(project_, u".AddSourceFile(%s)", path)) << Error();
  }
  LONG count = 0;
  ASSERT_EQ(S_OK, dhGetValue(u"%d", &count, project_, u".SourceFiles.Count"));
  EXPECT_EQ(3, count);
  char* item = nullptr;
  // Items count from 1: index 2 is the second path added, and index 4 below is one past the last.
  ASSERT_EQ(S_OK, dhGetValue(u"%s", &item, project_, u".SourceFiles.Item(%d)", 2));
  EXPECT_STREQ("chapters/two.html", item);
  SysFreeString((BSTR)item);
  EXPECT_EQ(DISP_E_EXCEPTION, dhGetValue(u"%s", &item, project_, u".SourceFiles.Item(%d)", 4));

  IEnumVARIANT* enumerator = nullptr;
  ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, project_, u".SourceFiles")) << Error();
  std::vector<std::u16string> seen;
  VARIANT v;
  VariantInit(&v);
  // Any result but S_OK ends the loop, a failure as well as the end of the collection; the
  // comparison below catches a list cut short.
  while (dhEnumNextVariant(enumerator, &v) == S_OK) {
    EXPECT_EQ(VT_BSTR, v.vt);
    seen.push_back(v.bstrVal);
    // seen holds its own copy of the text by now, so the BSTR can be freed before v is filled
    // again.
    VariantClear(&v);
  }
  enumerator->Release();
  EXPECT_EQ((std::vector<std::u16string>{u"one.html", u"chapters/two.html", u"three.htm"}), seen);
}

TEST_F(EngineTest, SavedProjectBindsFromItsFile) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/acengineXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string path = std::string(dir) + "/book.sbproj";
  ASSERT_EQ(S_OK, dhPutValue(project_, u".BookTitle = %s", "Saved Title"));
  ASSERT_EQ(S_OK, dhPutValue(project_, u".Zoom = %d", 1));
  ASSERT_EQ(S_OK, dhPutValue(project_, u".Compress = %b", TRUE));
  ASSERT_EQ(S_OK, dhCallMethod(project_, u".Save(%s)", path.c_str())) << Error();

  // Widening char by char is right only for ASCII, which this path is.
  std::u16string wide(path.begin(), path.end());
  // The saved file is bound twice: once with no class name, so that the class has to be found from
  // the file, and once with the class given.
  const OLECHAR* classNames[] = {nullptr, u"SBPublisher.Project"};
  for (const OLECHAR* className : classNames) {
    IDispatch* opened = nullptr;
    ASSERT_EQ(S_OK, dhGetObject(wide.c_str(), className, &opened)) << Error();
    std::string title;
    LONG zoom = -1;
    BOOL compress = 0;
    // The values are read from the newly bound object, not from project_, so they must have come
    // through the file.
    ReadBack(opened, &title, &zoom, &compress);
    EXPECT_EQ("Saved Title", title);
    EXPECT_EQ(1, zoom);
    EXPECT_EQ(-1, compress);
    opened->Release();
  }
  // rmdir removes only an empty directory, so the file goes first.
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
