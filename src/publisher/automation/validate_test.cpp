/*
** Tests of project validation: the ISBN, date, language tag and file name
** checks on their own, then each rule of Validate on a real folder.
*/
#include "publisher/automation/validate.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "publisher/support/files.h"
#include "publisher/testing/scratch.h"
#include "publisher/testing/statustest.h"

namespace {

// Tests project validation on two levels. Tables of a text and its expected verdict go straight to
// the ISBN, date, language tag and file name checks. The ValidateRuleTest fixture then sets up a
// project that passes, with real files in a scratch folder, and its tests change that project and
// call pub::Validate. Validate stops at the first broken rule, so a case has to keep the earlier
// rules satisfied to reach the sentence it expects. Those sentences are matched by fragments, so
// rewording one in the checks means changing it here.
struct TextCase {
  const char* text;
  bool ok;
};

TEST(ValidateIsbnTest, CheckDigitsAndShapes) {
  // For ten digits the weights 10 down to 1 must give a multiple of 11: 0306406152 gives 132, and
  // a final 3 gives 133. X counts as 10 and may stand only at the end. For thirteen digits the
  // weights 1 and 3 alternate and the sum must be a multiple of 10: 9780306406157 gives 100.
  static const TextCase kCases[] = {
      {"0306406152", true},    {"0-306-40615-2", true},    {"0 306 40615 2", true},
      {"080442957X", true},    {"080442957x", true},       {"978-0-306-40615-7", true},
      {"9791090636071", true}, {"0306406153", false},      {"9780306406158", false},
      {"X804429570", false},   {"03064061X2", false},      {"1234567890128", false},
      {"978030640615", false}, {"97803064061577", false},  {"", false},
      {"   ", false},          {"ISBN 0306406152", false}, {"0306406152 ", true},
  };
  for (const TextCase& c : kCases) {
    std::string why;
    EXPECT_EQ(pub::IsValidIsbn(c.text, &why), c.ok) << c.text;
    // The reason must be empty exactly when the number is valid, because Validate puts it into its
    // sentence right after the ISBN.
    EXPECT_EQ(why.empty(), c.ok) << c.text;
  }
  std::string why;
  pub::IsValidIsbn("0306406153", &why);
  EXPECT_NE(why.find("check digit"), std::string::npos);
  // This number's weighted sum is 100, so its check digit is right and only the prefix is left to
  // object to.
  pub::IsValidIsbn("1234567890128", &why);
  EXPECT_NE(why.find("978 or 979"), std::string::npos);
}

TEST(ValidateDateTest, W3cForms) {
  // 2000 is a leap year, being divisible by 400, while 1900 is not. In "20245" the year takes four
  // digits and the 5 stands where "-" must be. A time needs a zone, an offset needs its colon, a
  // dot needs a digit after it, and second 60 is refused. "Zjunk" fails because Z has to be the
  // last character.
  static const TextCase kCases[] = {
      {"2024", true},
      {"2024-05", true},
      {"2024-05-31", true},
      {"2024-02-29", true},
      {"2000-02-29", true},
      {"2024-05-01T12:00Z", true},
      {"2024-05-01T12:00:59Z", true},
      {"2024-05-01T23:59:59.125+01:00", true},
      {"2024-05-01T00:00-05:30", true},
      {"1900-02-29", false},
      {"2023-02-29", false},
      {"2024-04-31", false},
      {"2024-13", false},
      {"2024-00", false},
      {"2024-05-00", false},
      {"2024-5-1", false},
      {"24", false},
      {"20245", false},
      {"2024-05-01T12:00", false},
      {"2024-05-01T24:00Z", false},
      {"2024-05-01T12:60Z", false},
      {"2024-05-01T12:00:60Z", false},
      {"2024-05-01T12:00:00.Z", false},
      {"2024-05-01T12:00+0100", false},
      {"2024-05-01 12:00Z", false},
      {"2024-05-01Z", false},
      {"May 2024", false},
      {"2024-05-01T12:00Zjunk", false},
  };
  for (const TextCase& c : kCases) EXPECT_EQ(pub::IsValidDate(c.text), c.ok) << c.text;
}

TEST(ValidateLanguageTest, WellFormedTags) {
  // This is about form alone, so "chinese" passes. A single letter such as "a" or "x" opens a part
  // that needs at least one subtag after it, hence "en-a" and "en-x" fail. Subtags have at most 8
  // characters, and a second script or region is refused. Old registered tags such as "i-klingon"
  // pass as a whole.
  static const TextCase kCases[] = {
      {"en", true},
      {"EN-gb", true},
      {"zh-Hant-TW", true},
      {"sr-Latn-RS", true},
      {"es-419", true},
      {"de-CH-1901", true},
      {"sl-rozaj-biske", true},
      {"de-1996", true},
      {"zh-yue-HK", true},
      {"hy-Latn-IT-arevela", true},
      {"en-US-u-islamcal", true},
      {"en-a-bbb-x-a-ccc", true},
      {"en-US-x-twain", true},
      {"x-whatever", true},
      {"i-klingon", true},
      {"en-GB-oed", true},
      {"art-lojban", true},
      {"chinese", true}, /* 5 to 8 letters are a registrable language */
      {"", false},
      {"e", false},
      {"en-", false},
      {"-en", false},
      {"en--US", false},
      {"en_US", false},
      {"123", false},
      {"en-a", false},
      {"en-a-x", false},
      {"x", false},
      {"en-x", false},
      {"toolongtag", false},
      {"en-Latn-Latn", false},
      {"en-US-US", false},
      {"fr-ça", false},
      {"en-GB-x-toolongsubtag", false},
  };
  for (const TextCase& c : kCases) EXPECT_EQ(pub::IsWellFormedLanguageTag(c.text), c.ok) << c.text;
}

/* A tag must also name a language: its primary subtag is an ISO 639 code.
   Well-formed tags that name none are refused. */
TEST(ValidateLanguageTest, TagsNameAnIso639Language) {
  // "x-whatever", "i-klingon" and "chinese" pass the check of form above but fail here, since
  // their first subtag is no ISO 639 code. "qaa" is one, from the range that ISO 639 reserves for
  // private use.
  static const TextCase kCases[] = {
      {"en", true},          {"EN-gb", true},      {"zh-Hant-TW", true}, {"eng", true},
      {"zh-yue-HK", true},   {"en-GB-oed", true},  {"art-lojban", true}, {"qaa-x-mine", true},
      {"english", false},    {"chinese", false},   {"xx", false},        {"zz-GB", false},
      {"x-whatever", false}, {"i-klingon", false}, {"en_US", false},     {"", false},
  };
  for (const TextCase& c : kCases) EXPECT_EQ(pub::IsLanguageTag(c.text), c.ok) << c.text;
}

TEST(ValidateLanguageTest, LikelyTagForWhatTheUserWrote) {
  // An empty guess means there is no likely tag; Validate then gives general advice instead of
  // "did you mean". "xx_YY" gets none because the hyphen alone would not make it name a language.
  const struct {
    const char* text;
    const char* guess;
  } kCases[] = {
      {"english", "en"}, {"French", "fr"},   {"en_US", "en-US"}, {"zh_Hant_TW", "zh-Hant-TW"},
      {"xx_YY", ""},     {"klingon", "tlh"}, {"nonsense", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::LikelyLanguageTag(c.text), c.guess) << c.text;
}

TEST(ValidateFileNameTest, PlainNames) {
  // The literal with C3 BC is split because the "c" of "cher" is a hexadecimal digit and would be
  // read as part of the escape. Those two bytes are a letter and pass, while C2 85 is the control
  // character U+0085 and fails.
  static const TextCase kCases[] = {
      {"ebook", true},
      {"my book", true},
      {"b\xc3\xbc"
       "cher",
       true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/abs", false},
      {"a\\b", false},
      {"a\nb", false},
      {"a\tb", false},
      {"a\x7f", false},
      {"a\xc2\x85", false},
  };
  for (const TextCase& c : kCases) EXPECT_EQ(pub::IsPlainFileName(c.text), c.ok) << c.text;
}

/* A project that passes: one readable source, an output folder below a
   scratch folder. */
class ValidateRuleTest : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture, so no test sees another's changes. The output folder
  // is only named here, not made, which lets tests check whether Validate creates it.
  void SetUp() override {
    project_.sources.push_back(pubtest::WriteFile(dir_ / "ch1.html", "<p>Hello</p>"));
    project_.book_file_name = "book";
    project_.output_directory = dir_ / "out";
  }
  pubtest::ScratchDir dir_;
  pub::Project project_;
};

TEST_F(ValidateRuleTest, ValidProjectPassesAndCreatesNestedOutputFolder) {
  // None of the three folders exists yet, so the parents have to be created as well.
  project_.output_directory = dir_ / "a/b/c";
  project_.isbn = "978-0-306-40615-7";
  project_.publish_date = "2024-05-01";
  project_.language = "en-GB";
  project_.require_isbn = true;
  // The eight signature bytes are enough: the check reads at most the first 16 bytes of the file
  // and only recognises the type, without decoding the picture.
  project_.cover_image =
      pubtest::WriteFile(dir_ / "front.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  std::string error;
  EXPECT_TRUE(pubtest::Ok(pub::Validate(project_)));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a/b/c"));
}

TEST_F(ValidateRuleTest, EachRuleNamesWhatToFix) {
  struct Case {
    const char* name;
    // Breaks one rule in the copy of the project it is given; the scratch folder is passed for
    // cases that need a file or path there.
    std::function<void(pub::Project*, const pubtest::ScratchDir&)> change;
    const char* expected;
  };
  // The NUL case relies on the path being searched before any system call: c_str() would end at
  // the NUL and stat would find the real ch1.html. A folder as source is recognised by its type,
  // because fopen can succeed on a folder when reading. Quote shows C0 controls and DEL as "?",
  // but passes the bytes of U+0085 and U+FFFF through, so those two cases expect them unchanged.
  const Case kCases[] = {
      {"no source", [](pub::Project* p, auto&) { p->sources.clear(); }, "no source file"},
      {"missing source", [](pub::Project* p, auto& d) { p->sources.push_back(d / "missing.html"); },
       "missing.html\" cannot be read (No such file"},
      {"folder as source", [](pub::Project* p, auto& d) { p->sources.push_back(d.path()); },
       "cannot be read"},
      {"pipe as source",
       [](pub::Project* p, auto& d) {
         std::string fifo = d / "pipe.html";
         // Opening a pipe that has no writer blocks, so the source must be refused by its type
         // before fopen. Otherwise this case would hang instead of failing.
         mkfifo(fifo.c_str(), 0600);
         p->sources.push_back(fifo);
       },
       "is not a regular file"},
      {"device as source", [](pub::Project* p, auto&) { p->sources.push_back("/dev/zero"); },
       "is not a regular file"},
      {"NUL in source", [](pub::Project* p, auto&) { p->sources[0] += std::string("\0x", 2); },
       "NUL character"},
      {"missing resource folder",
       [](pub::Project* p, auto& d) { p->resource_folder = d / "nowhere"; },
       "nowhere\" is not an existing folder"},
      {"resource folder is a file",
       [](pub::Project* p, auto& d) { p->resource_folder = pubtest::WriteFile(d / "rf", "x"); },
       "ResourceFolder"},
      {"missing cover image", [](pub::Project* p, auto& d) { p->cover_image = d / "no.jpg"; },
       "no.jpg\" is not an existing file"},
      {"cover image is a folder", [](pub::Project* p, auto& d) { p->cover_image = d.path(); },
       "is not an existing file"},
      {"cover image is no image",
       [](pub::Project* p, auto& d) { p->cover_image = pubtest::WriteFile(d / "c.jpg", "text"); },
       "c.jpg\" cannot be read as a JPEG"},
      {"cover image is SVG",
       [](pub::Project* p, auto& d) {
         // The file exists and can be read, so it gets past the first test of the cover; it is
         // refused because the cover has to be a raster image.
         p->cover_image =
             pubtest::WriteFile(d / "c.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
       },
       "cannot be read as a JPEG"},
      {"output not set", [](pub::Project* p, auto&) { p->output_directory.clear(); },
       "OutputDirectory is not set"},
      {"output below a file",
       [](pub::Project* p, auto& d) {
         // Nothing can be created below a regular file, so stat fails as well and the sentence
         // says "cannot be created". In the next case stat succeeds on the file itself, which
         // gives "is not a folder".
         p->output_directory = pubtest::WriteFile(d / "file", "x") + "/sub";
       },
       "cannot be created"},
      {"output is a file",
       [](pub::Project* p, auto& d) { p->output_directory = pubtest::WriteFile(d / "plain", "x"); },
       "is not a folder"},
      {"empty book name", [](pub::Project* p, auto&) { p->book_file_name.clear(); },
       "BookFileName is empty"},
      {"book name with folder", [](pub::Project* p, auto&) { p->book_file_name = "../evil"; },
       "not a plain file name"},
      {"book name dots", [](pub::Project* p, auto&) { p->book_file_name = ".."; },
       "not a plain file name"},
      {"book name control", [](pub::Project* p, auto&) { p->book_file_name = "a\rb"; },
       "\"a?b\" is not a plain file name"},
      {"book name too long",
       [](pub::Project* p, auto&) {
         // One byte over the limit. With an empty book name the longest temporary name takes 25
         // bytes, which leaves 255 - 25 = 230; a name of 231 would need 256. The 250 bytes of the
         // next case would fit as a name by themselves, but not with what is added to them.
         p->book_file_name = std::string(pub::MaxBookFileName() + 1, 'a');
       },
       "longer than 230 bytes, the longest name the book's temporary files leave room for"},
      {"book name of 250 bytes",
       [](pub::Project* p, auto&) { p->book_file_name = std::string(250, 'a'); }, "shorter"},
      {"control in author", [](pub::Project* p, auto&) { p->author_first_name = "A\x01_B"; },
       "AuthorFirstName \"A?_B\" holds a control character"},
      {"control in file-as", [](pub::Project* p, auto&) { p->author_file_as = "B, A\n"; },
       "AuthorFileAs \"B, A?\" holds a control character"},
      {"tab in title", [](pub::Project* p, auto&) { p->book_title = "T\tT"; },
       "BookTitle \"T?T\" holds a control character"},
      {"C1 in category", [](pub::Project* p, auto&) { p->category = "x\xC2\x85"; },
       "Category \"x\xC2\x85\" holds a control character"},
      {"U+FFFF in publisher", [](pub::Project* p, auto&) { p->publisher = "P\xEF\xBF\xBF"; },
       "Publisher \"P\xEF\xBF\xBF\" holds a control character"},
      {"DEL in publisher", [](pub::Project* p, auto&) { p->publisher = "\x7f"; },
       "holds a control character"},
      {"ISBN required", [](pub::Project* p, auto&) { p->require_isbn = true; },
       "RequireISBN is set"},
      {"ISBN check digit", [](pub::Project* p, auto&) { p->isbn = "0-306-40615-3"; },
       "The ISBN \"0-306-40615-3\" has a wrong check digit"},
      {"ISBN length", [](pub::Project* p, auto&) { p->isbn = "12345"; }, "10 or 13 digits"},
      {"date", [](pub::Project* p, auto&) { p->publish_date = "2023-02-29"; },
       "PublishDate \"2023-02-29\" is not a date"},
      {"language", [](pub::Project* p, auto&) { p->language = "en_US"; },
       "Language \"en_US\" is not a well-formed language tag; did you mean \"en-US\"?"},
      {"language name", [](pub::Project* p, auto&) { p->language = "english"; },
       "Language \"english\" names no language in ISO 639; did you mean \"en\"?"},
      {"language code", [](pub::Project* p, auto&) { p->language = "xx"; },
       "Language \"xx\" names no language in ISO 639; use one such as \"en\""},
      {"encrypt", [](pub::Project* p, auto&) { p->encrypt = true; }, "Encryption is not supported"},
      {"zoom", [](pub::Project* p, auto&) { p->zoom = 3; }, "Zoom must be"},
      {"target", [](pub::Project* p, auto&) { p->build_target = -1; }, "BuildTarget must be"},
  };
  for (const Case& c : kCases) {
    // Each case changes a fresh copy, so one broken rule does not carry over to the next case. The
    // folder is shared, so files made by earlier cases stay and the names must differ.
    pub::Project p = project_;
    c.change(&p, dir_);
    std::string error;
    {
      pub::Status st = pub::Validate(p);
      EXPECT_FALSE(st.ok()) << c.name;
      error = st.message();
    }
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    // A message stays on one line even when the user's text holds a line end: the author "B, A"
    // followed by a line feed is shown as "B, A?".
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
  }
}

/* The longest name validation accepts leaves room for every temporary
   file and folder the engine makes from it: each can be created on disk. */
TEST_F(ValidateRuleTest, LongestBookFileNameFitsEveryTemporaryName) {
  // Exactly the limit, 230 bytes, which must still pass.
  const std::string name(pub::MaxBookFileName(), 'n');
  project_.book_file_name = name;
  std::string error;
  // Has to come before the loop and stop the test on failure, because Validate creates the output
  // folder that the files below go into.
  ASSERT_TRUE(pubtest::Ok(pub::Validate(project_)));
  const std::string out = project_.output_directory;
  // The "$" marks where the book's name goes. The names are listed here by hand, so the limit is
  // tested against the file system and not against the table it was computed from. Names meant for
  // folders are tried as files, as the length limit is the same for both.
  for (const char* derived :
       {"$.epub", "$.opf", "$.zip", "$.log", "$", "$.old", ".$.opf.journal"}) {
    std::string file = derived;
    file.replace(file.find('$'), 1, name);
    std::string temp = pub::TempTemplate(out + "/" + file);
    // mkstemp writes the name it chose over the end of its argument, so it needs the string's own
    // writable buffer. A name above the file system's limit makes it return -1.
    int fd = mkstemp(temp.data());
    EXPECT_GE(fd, 0) << file.size() << " bytes: " << strerror(errno);
    if (fd >= 0) close(fd);
  }
  // With one byte more, 231, the same project must be refused.
  project_.book_file_name += "n";
  {
    pub::Status st = pub::Validate(project_);
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
}

/* Text that XML allows and metadata may hold: letters of any script, marks
   and symbols, a no-break space. */
TEST_F(ValidateRuleTest, MetadataWithoutControlCharactersPasses) {
  // These letters use the lead bytes C3, E6 and E8 or continuation bytes from 0x80 up; none of
  // them may be taken for a control character.
  project_.author_first_name = "Zo\xC3\xAB \xE6\x9D\x8E";
  // The no-break space is C2 A0, just past the C1 controls C2 80 to C2 9F, so refusing every C2
  // would be wrong.
  project_.book_title = "A\xC2\xA0title \xE2\x80\x94 \xF0\x9F\x93\x96";
  // U+FFFD is EF BF BD, the last value before the refused U+FFFE (EF BF BE) and U+FFFF (EF BF BF).
  project_.category = "\xEF\xBF\xBD";
  std::string error;
  EXPECT_TRUE(pubtest::Ok(pub::Validate(project_)));
}

TEST_F(ValidateRuleTest, OutputFolderIsNotCreatedForAnInvalidProject) {
  // The language rule runs before the one for the output folder, which is last in the table
  // because it creates the folder. Moving it forward would make the check at the end fail.
  project_.language = "??";
  std::string error;
  {
    pub::Status st = pub::Validate(project_);
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_FALSE(std::filesystem::exists(project_.output_directory));
}

TEST_F(ValidateRuleTest, EmptyLanguageDateAndIsbnAreAccepted) {
  // An empty text fails the language and ISBN checks themselves, so the rules must let it through
  // before they call them. The empty ISBN passes only because require_isbn is false.
  project_.language.clear();
  project_.publish_date.clear();
  project_.isbn.clear();
  std::string error;
  EXPECT_TRUE(pubtest::Ok(pub::Validate(project_)));
}

}  // namespace
