/*
** Tests of "SBPublisher.Builder" through IDispatch: the project argument,
** validation before every step, the target rules, the error log and books.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/registry.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"
#include "publisher/automation/classes.h"
#include "publisher/support/paths.h"
#include "publisher/testing/disp_testutil.h"
#include "publisher/testing/scratch.h"
#include "publisher/write/outputnames.h"

namespace {

using pubtest::Call;
using pubtest::Invoke;
using pubtest::Outcome;
using pubtest::Put;

// Each test plays the part of a script host: it sets properties on a real project object, calls a
// builder member through late binding, and judges the result by the returned HRESULT, the
// exception text and the files on disk. The fixture supplies a fresh pair of COM objects and a
// scratch folder per test. Property values stay in the project between calls, so a test that loops
// over cases has to put back what it changed before the next case.
const char kChapter[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><title>One</title></head>\n"
    "<body><h1 id=\"start\">Chapter one</h1><p>Text.</p></body></html>\n";

/* A builder and a project that validates: one source, an output folder. */
class BuilderTest : public ::testing::Test {
 protected:
  // Order matters: COM is initialised and the classes are registered before the objects can be
  // created by name. BuildTarget is deliberately left alone here, and
  // BuildRefusesTheOpenEbookTarget depends on its initial value being 0.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(PublisherRegisterClasses(), S_OK);
    ASSERT_EQ(Create(u"SBPublisher.Project", &project_), S_OK);
    ASSERT_EQ(Create(u"SBPublisher.Builder", &builder_), S_OK);
    ASSERT_EQ(Call(project_, u"AddSourceFile",
                   {vtest::Bstr(pubtest::WriteFile(dir_ / "src/ch1.html", kChapter))}),
              S_OK);
    ASSERT_EQ(Put(project_, u"BookFileName", vtest::Bstr("book")), S_OK);
    ASSERT_EQ(Put(project_, u"BookTitle", vtest::Bstr("A Book")), S_OK);
    ASSERT_EQ(Put(project_, u"OutputDirectory", vtest::Bstr(dir_ / "out")), S_OK);
  }
  // A count of 0 after Release proves that no call in the test kept or leaked a reference. The
  // objects go first, then the registry and COM that they were created through.
  void TearDown() override {
    EXPECT_EQ(builder_->Release(), 0u);
    EXPECT_EQ(project_->Release(), 0u);
    PlatResetRegistry();
    CoUninitialize();
  }
  static HRESULT Create(const char16_t* progId, IDispatch** out) {
    return pubtest::Create(progId, out);
  }
  /* Calls a builder member with the project (and flat for GenerateOEBFF). */
  void Run(const char16_t* member, Outcome* out) {
    // The builder checks the argument count exactly: two for GenerateOEBFF, one for the others.
    // The flat argument is therefore added only where it is expected, or the call would end in
    // DISP_E_BADPARAMCOUNT.
    std::vector<VARIANT> args = {vtest::Object(project_)};
    // Wrapping the name in u16string makes this a comparison of text; two char16_t pointers would
    // be compared by address.
    if (std::u16string(member) == u"GenerateOEBFF") args.push_back(vtest::Bool(true));
    Invoke(builder_, member, DISPATCH_METHOD, std::move(args), out);
  }
  void EnableLog() {
    ASSERT_EQ(Put(project_, u"ErrorFeedback", vtest::Bool(true)), S_OK);
    ASSERT_EQ(Put(project_, u"ErrorDirectory", vtest::Bstr(dir_ / "logs")), S_OK);
  }

  // Outlives the objects, because TearDown releases them before the fixture's members are
  // destroyed.
  pubtest::ScratchDir dir_;
  IDispatch* project_ = nullptr;
  IDispatch* builder_ = nullptr;
};

const char16_t* const kMembers[] = {u"ValidateManifest", u"Build", u"GenerateOEBFF"};

TEST_F(BuilderTest, ValidateManifestAcceptsAGoodProjectAndCreatesTheOutputFolder) {
  Outcome out;
  // This step returns straight after validation and no log is asked for, so the output folder
  // checked below can only come from validation itself.
  Run(u"ValidateManifest", &out);
  EXPECT_EQ(out.hr, S_OK) << pubtest::Description(out);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "out"));
}

/* Every member validates first and fails with the builder's exception. */
TEST_F(BuilderTest, EveryMemberValidatesFirst) {
  struct Case {
    const char16_t* property;
    // Bad makes validation fail; good brings the property back to a value that passes.
    VARIANT bad, good;
    const char* expected;
  };
  Case cases[] = {
      {u"ISBN", vtest::Bstr("0-306-40615-3"), vtest::Bstr(""), "wrong check digit"},
      {u"Encrypt", vtest::Bool(true), vtest::Bool(false), "Encryption is not supported"},
      {u"BookFileName", vtest::Bstr("../escape"), vtest::Bstr("book"), "not a plain file name"},
      {u"PublishDate", vtest::Bstr("yesterday"), vtest::Bstr(""), "is not a date"},
  };
  // Four properties times three members gives twelve failing runs on the same project.
  for (Case& c : cases) {
    ASSERT_EQ(Put(project_, c.property, c.bad), S_OK);
    for (const char16_t* member : kMembers) {
      Outcome out;
      Run(member, &out);
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << pubtest::Narrow(member);
      EXPECT_EQ(pubtest::Source(out), "SBPublisher.Builder");
      // The text matters as much as the code. BuildTarget is still 0, so Build would fail with the
      // same HRESULT from its target rule; finding the property's own message shows that
      // validation came first.
      EXPECT_NE(pubtest::Description(out).find(c.expected), std::string::npos)
          << pubtest::Narrow(member) << ": " << pubtest::Description(out);
    }
    // Without this, the next case would still carry this fault and could report the wrong message.
    ASSERT_EQ(Put(project_, c.property, c.good), S_OK);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out/book.epub"));
}

TEST_F(BuilderTest, ProjectWithoutSourcesIsRefused) {
  IDispatch* empty = nullptr;
  ASSERT_EQ(Create(u"SBPublisher.Project", &empty), S_OK);
  ASSERT_EQ(Put(empty, u"BookFileName", vtest::Bstr("book")), S_OK);
  ASSERT_EQ(Put(empty, u"OutputDirectory", vtest::Bstr(dir_ / "out")), S_OK);
  Outcome out;
  Invoke(builder_, u"ValidateManifest", DISPATCH_METHOD, {vtest::Object(empty)}, &out);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_NE(pubtest::Description(out).find("no source file"), std::string::npos)
      << pubtest::Description(out);
  // The failed run must have given back its reference to the project, or the count would not reach
  // 0.
  EXPECT_EQ(empty->Release(), 0u);
}

/* Arguments: count, kind, and objects that are not our projects. */
TEST_F(BuilderTest, ArgumentErrorsAreDispatchErrors) {
  struct Case {
    const char16_t* member;
    std::vector<VARIANT> args;
    HRESULT hr;
    // Index in rgvarg, which holds arguments in reverse. With two arguments the project is at 2 -
    // 1 - 0 = 1 and flat is at 0; with one, the project is at 0. A wrong count blames no argument,
    // shown as 0xFFFFFFFF.
    UINT arg_err;
  };
  // A variant of the right type that holds no object, to reach the null branch of the project
  // check. It has to be reported as a type mismatch just like a foreign object.
  VARIANT nullObject;
  VariantInit(&nullObject);
  nullObject.vt = VT_DISPATCH;
  nullObject.pdispVal = nullptr;
  Case cases[] = {
      {u"ValidateManifest", {}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
      {u"Build",
       {vtest::Object(project_), vtest::Object(project_)},
       DISP_E_BADPARAMCOUNT,
       0xFFFFFFFF},
      {u"GenerateOEBFF", {vtest::Object(project_)}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
      {u"ValidateManifest", {vtest::Bstr("project")}, DISP_E_TYPEMISMATCH, 0},
      {u"ValidateManifest", {vtest::Object(builder_)}, DISP_E_TYPEMISMATCH, 0},
      {u"Build", {nullObject}, DISP_E_TYPEMISMATCH, 0},
      {u"GenerateOEBFF", {vtest::Object(builder_), vtest::Bool(true)}, DISP_E_TYPEMISMATCH, 1},
      {u"GenerateOEBFF", {vtest::Object(project_), vtest::Bstr("flat")}, DISP_E_TYPEMISMATCH, 0},
  };
  for (Case& c : cases) {
    Outcome out;
    // The arguments are moved out, so each case can be used only once.
    Invoke(builder_, c.member, DISPATCH_METHOD, std::move(c.args), &out);
    EXPECT_EQ(out.hr, c.hr) << pubtest::Narrow(c.member);
    EXPECT_EQ(out.argErr, c.arg_err) << pubtest::Narrow(c.member);
  }
  /* The calls kept no reference to the objects they were given. */
  EXPECT_EQ(project_->AddRef(), 2u);
  // AddRef returned 2: the fixture's reference plus the one just taken. It is given back so that
  // TearDown still sees 0. The case with a bad flat value matters most here, since the project had
  // already been acquired when that call failed.
  project_->Release();
  EXPECT_EQ(builder_->AddRef(), 2u);
  builder_->Release();
}

TEST_F(BuilderTest, BuildRefusesTheOpenEbookTarget) {
  Outcome out;
  Run(u"Build", &out);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_NE(pubtest::Description(out).find("BuildTarget 0 is Open eBook output"),
            std::string::npos);
  // The refusal comes after validation but before anything is staged, so no book may appear.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out/book.epub"));
}

TEST_F(BuilderTest, ErrorLogHoldsTheRunAndIsReplacedEachTime) {
  EnableLog();
  std::string log = dir_ / "logs/book.log";
  Outcome ok;
  Run(u"ValidateManifest", &ok);
  ASSERT_EQ(ok.hr, S_OK);
  // The whole file is compared, so any extra line in the log breaks this test.
  EXPECT_EQ(pubtest::ReadFile(log), "ValidateManifest of \"book\"\nSucceeded.\n");

  ASSERT_EQ(Put(project_, u"Language", vtest::Bstr("en_GB")), S_OK);
  Outcome bad;
  Run(u"ValidateManifest", &bad);
  EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
  // An appended log would still begin with the earlier success. The failure line carries the same
  // text as the exception.
  EXPECT_EQ(pubtest::ReadFile(log),
            "ValidateManifest of \"book\"\nFailed: " + pubtest::Description(bad) + "\n");
}

TEST_F(BuilderTest, ErrorLogIsOnlyWrittenWhenAskedFor) {
  // The folder alone is not enough: ErrorFeedback stays unset, so the folder must not even be
  // created.
  ASSERT_EQ(Put(project_, u"ErrorDirectory", vtest::Bstr(dir_ / "logs")), S_OK);
  Outcome out;
  Run(u"ValidateManifest", &out);
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "logs"));
}

/* A book file name with a folder in it cannot steer the log elsewhere. */
TEST_F(BuilderTest, ErrorLogStaysInsideItsFolder) {
  EnableLog();
  ASSERT_EQ(Put(project_, u"BookFileName", vtest::Bstr("../book\nname")), S_OK);
  Outcome out;
  Run(u"ValidateManifest", &out);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  // The name fails validation, so the log falls back to a fixed file name. Inside the text the
  // line break becomes a space, which keeps the title on one line.
  std::string text = pubtest::ReadFile(dir_ / "logs/SBPublisher.log");
  EXPECT_EQ(text.find("ValidateManifest of \"../book name\"\nFailed: BookFileName"), 0u) << text;
  // Where the raw name would have led: "logs/../book\nname.log" resolves to the scratch folder
  // itself.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "book\nname.log"));
}

TEST_F(BuilderTest, ErrorLogThatCannotBeWrittenFailsTheCall) {
  ASSERT_EQ(Put(project_, u"ErrorFeedback", vtest::Bool(true)), S_OK);
  // "plain" is a regular file, so no folder can be made beneath it. The call must fail even though
  // this member writes no book.
  ASSERT_EQ(Put(project_, u"ErrorDirectory",
                vtest::Bstr(pubtest::WriteFile(dir_ / "plain", "x") + "/logs")),
            S_OK);
  Outcome out;
  Run(u"ValidateManifest", &out);
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_NE(pubtest::Description(out).find("error log"), std::string::npos);
}

/* One book of each kind through IDispatch; the writers' own tests look at
   what is inside. */
TEST_F(BuilderTest, BuildAndGenerateOebffWriteTheirBooks) {
  EnableLog();
  ASSERT_EQ(Put(project_, u"BuildTarget", vtest::I4(1)), S_OK);
  Outcome epub;
  Run(u"Build", &epub);
  EXPECT_EQ(epub.hr, S_OK) << pubtest::Description(epub);
  EXPECT_GT(std::filesystem::file_size(dir_ / "out/book.epub"), 0u);
  EXPECT_EQ(pubtest::ReadFile(dir_ / "logs/book.log").find("Build of \"book\"\n"), 0u);

  // GenerateOEBFF ignores BuildTarget; the value 1 would give the same package.
  ASSERT_EQ(Put(project_, u"BuildTarget", vtest::I4(0)), S_OK);
  Outcome oeb;
  Run(u"GenerateOEBFF", &oeb);
  EXPECT_EQ(oeb.hr, S_OK) << pubtest::Description(oeb);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/book.opf"));
  std::string log = pubtest::ReadFile(dir_ / "logs/book.log");
  EXPECT_EQ(log.find("GenerateOEBFF of \"book\"\n"), 0u);
  // 11 is the length of "Succeeded." plus its line break. Only the start and end are checked,
  // leaving room for messages of the build between them.
  EXPECT_EQ(log.substr(log.size() - 11), "Succeeded.\n");
}

/* When the log of a build cannot be written, the build fails before its
   book is switched in: the earlier book and the earlier log stay as they
   were, for the EPUB and the Open eBook package alike. */
TEST_F(BuilderTest, UnwritableLogKeepsTheEarlierBookAndLog) {
  EnableLog();
  const struct {
    const char16_t* member;
    int target;
    const char* book;
  } kBooks[] = {{u"Build", 1, "out/book.epub"}, {u"GenerateOEBFF", 0, "out/book.opf"}};
  for (const auto& b : kBooks) {
    SCOPED_TRACE(b.book);
    // The previous round left this property pointing below a plain file, so it is set again before
    // the build that must succeed.
    ASSERT_EQ(Put(project_, u"ErrorDirectory", vtest::Bstr(dir_ / "logs")), S_OK);
    ASSERT_EQ(Put(project_, u"BuildTarget", vtest::I4(b.target)), S_OK);
    Outcome first;
    Run(b.member, &first);
    ASSERT_EQ(first.hr, S_OK) << pubtest::Description(first);
    std::string book = pubtest::ReadFile(dir_ / b.book);
    std::string log = pubtest::ReadFile(dir_ / "logs/book.log");
    // The source has to differ, or a wrongly replaced EPUB could hold the same bytes and pass
    // unnoticed.
    pubtest::WriteFile(dir_ / "src/ch1.html", "<h1>Changed</h1>");
    /* a folder below a plain file cannot be made: the log cannot be written */
    ASSERT_EQ(Put(project_, u"ErrorDirectory",
                  vtest::Bstr(pubtest::WriteFile(dir_ / "plain", "x") + "/logs")),
              S_OK);
    Outcome second;
    Run(b.member, &second);
    EXPECT_EQ(second.hr, DISP_E_EXCEPTION);
    EXPECT_NE(pubtest::Description(second).find("error log"), std::string::npos);
    EXPECT_EQ(pubtest::ReadFile(dir_ / b.book), book) << "the earlier book is kept";
    // Read from the first folder, although the project now names another one.
    EXPECT_EQ(pubtest::ReadFile(dir_ / "logs/book.log"), log) << "and so is its log";
    pubtest::WriteFile(dir_ / "src/ch1.html", kChapter);
  }
}

/* What the writers leave in the output folder, a log there too, an Open
   eBook package with its zip and an EPUB book, are the outputs of the one
   table of names (the book folder as SafeName gives it): the table that
   validation measures and the stale-file sweep reads. */
TEST_F(BuilderTest, EveryNameInTheOutputFolderIsInTheTable) {
  ASSERT_EQ(Put(project_, u"ErrorFeedback", vtest::Bool(true)), S_OK);
  // The log shares the output folder so that its name is held against the table too.
  ASSERT_EQ(Put(project_, u"ErrorDirectory", vtest::Bstr(dir_ / "out")), S_OK);
  ASSERT_EQ(Put(project_, u"Compress", vtest::Bool(true)), S_OK);
  ASSERT_EQ(Put(project_, u"BuildTarget", vtest::I4(1)), S_OK);
  for (const char16_t* member : {u"GenerateOEBFF", u"Build"}) {
    Outcome out;
    std::vector<VARIANT> args = {vtest::Object(project_)};
    // Calls the member directly because the fixture's Run passes true for flat, while this test
    // also expects the book folder.
    if (std::u16string(member) == u"GenerateOEBFF") args.push_back(vtest::Bool(false));
    Invoke(builder_, member, DISPATCH_METHOD, std::move(args), &out);
    ASSERT_EQ(out.hr, S_OK) << pubtest::Description(out);
  }
  std::set<std::string> table = {pub::SafeName("book")};
  for (const pub::OutputName& n : pub::kOutputNames)
    table.insert(pub::OutputFileName(n.output, "book"));
  std::vector<std::string> written = pubtest::ListDir(dir_ / "out");
  // One direction: nothing is written under a name the table lacks.
  for (const std::string& name : written) EXPECT_TRUE(table.count(name)) << name;
  // The other direction: the main outputs are really there, so an empty folder cannot pass the
  // loop above.
  for (const char* name : {"book.epub", "book.opf", "book.zip", "book.log", "book"})
    EXPECT_TRUE(std::count(written.begin(), written.end(), name)) << name;
}

}  // namespace
