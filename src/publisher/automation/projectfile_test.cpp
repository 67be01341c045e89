/*
** The project file on its own: every text survives a save and a parse,
** editors' line ends are taken, and a malformed file names its line.
*/
#include "publisher/automation/projectfile.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "publisher/support/text.h"
#include "publisher/testing/scratch.h"
#include "publisher/testing/statustest.h"

namespace {

// Checks the text form of a project in memory, then saving it to disk. Most tests fill a
// pub::Project or write the text by hand, run it through FormatProjectFile and ParseProjectFile,
// and compare fields, the text itself or the sentence of the refusal. The last test calls
// SaveProjectFile on real paths in a scratch folder and compares what is there before and after.
// The tests share no state: each builds its own projects and files.
TEST(ProjectFileTest, EveryByteOfTextRoundTrips) {
  pub::Project p;
  // Adds bytes 0x00 to 0x7F, so the title holds NUL, tab, both line end characters, the backslash
  // and DEL. Bytes from 0x80 up are left out because one alone is not UTF-8, which a title, unlike
  // a path, must be.
  for (int c = 0; c < 256; c++) {
    if (c < 0x80) p.book_title += (char)c;
  }
  // The high bytes come as whole sequences, one of two bytes and one of four.
  p.book_title += "\xc3\xa9\xf0\x9f\x8e\x89";
  // The length 10 (3 + 1 + 6) keeps the NUL and what follows it; without it the string would end
  // after "nul".
  p.author_first_name = std::string("nul\0inside", 10);
  // Outer blanks must not be trimmed, a backslash must not start an escape when read back, and the
  // order of the sources must hold.
  p.sources = {" a b ", "c\\d", "\xe6\x97\xa5.html"};
  // This value and the four below differ from Project's initial ones (2, 0, false, true), so a key
  // that is not written or not read shows up as the default in q.
  p.zoom = 0;
  p.build_target = 3;
  p.keep_anchors = true;
  p.underline_links = false;
  pub::Project q;
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::ParseProjectFile(pub::FormatProjectFile(p), &q)));
  EXPECT_EQ(q.book_title, p.book_title);
  EXPECT_EQ(q.author_first_name, p.author_first_name);
  EXPECT_EQ(q.sources, p.sources);
  EXPECT_EQ(q.zoom, 0);
  EXPECT_EQ(q.build_target, 3);
  EXPECT_TRUE(q.keep_anchors);
  EXPECT_FALSE(q.underline_links);
  // Comparing the two texts also covers written fields that have no check of their own above.
  EXPECT_EQ(pub::FormatProjectFile(q), pub::FormatProjectFile(p));
}

TEST(ProjectFileTest, CarriageReturnLineEndsAndMissingKeysAreAccepted) {
  pub::Project p;
  std::string error;
  // If the CR were kept, the header would not match and the title would be "T" with a CR after it.
  // The blank line between the keys has to be skipped too.
  std::string text = std::string(pub::kProjectFileHeader) + "\r\nBookTitle=T\r\n\r\nSource=a\r\n";
  ASSERT_TRUE(pubtest::Ok(pub::ParseProjectFile(text, &p)));
  EXPECT_EQ(p.book_title, "T");
  EXPECT_EQ(p.sources, std::vector<std::string>{"a"});
  // The text has no Zoom key, so the field keeps the 2 that Project starts with.
  EXPECT_EQ(p.zoom, 2);
}

/* Paths are bytes: those that are not UTF-8 (a Latin-1 name, a cut-off
   sequence, an encoded surrogate, a lone continuation byte, 0xFF) are
   written as \xHH escapes beside the UTF-8 text around them, the file
   stays UTF-8 text, and each comes back exactly. */
TEST(ProjectFileTest, PathsThatAreNotUtf8RoundTripAsEscapes) {
  // An escape is chosen by what surrounds the byte. In the second path C3 A9 is a whole sequence
  // and stays, while the E9 after "t" is followed by "/" and becomes \xE9. In the last path the
  // backslashes are doubled, so its literal \x41 comes back as four characters and not as the
  // letter A.
  const struct {
    std::string path;
    const char* written; /* its line in the file */
  } kCases[] = {
      {"caf\xe9.html", "Source=caf\\xE9.html"},
      {"/d/\xc3\xa9t\xe9/\xe6\x97\xa5.html", "Source=/d/\xc3\xa9t\\xE9/\xe6\x97\xa5.html"},
      {"cut\xe6\x97", "Source=cut\\xE6\\x97"},
      {"\xed\xa0\x80surrogate", "Source=\\xED\\xA0\\x80surrogate"},
      {"\x80\xbf\xff\xc0\xaf", "Source=\\x80\\xBF\\xFF\\xC0\\xAF"},
      {"back\\slash\xe9\\x41", "Source=back\\\\slash\\xE9\\\\x41"},
  };
  pub::Project p;
  // Every other path field gets a stray byte as well, and so does the book's file name, which
  // follows the rule for paths and not the one for the title.
  p.output_directory = "/out/\xe9";
  p.resource_folder = "/res/\xff";
  p.cover_image = "/res/\xff/front.jpg";
  // The initial value is true, so only a value that was really read back can be false in q.
  p.generate_cover = false;
  p.error_directory = "/log/\xe9";
  p.book_file_name = "livre-\xe9";
  for (const auto& c : kCases) p.sources.push_back(c.path);
  std::string text = pub::FormatProjectFile(p);
  // A single stray byte written raw would make the whole text fail here.
  EXPECT_TRUE(pub::IsUtf8(text)) << text;
  // The line ends on both sides make this a match of a whole line, so nothing extra before the key
  // or after the value goes unseen.
  for (const auto& c : kCases)
    EXPECT_NE(text.find(std::string("\n") + c.written + "\n"), std::string::npos) << c.written;
  EXPECT_NE(text.find("\nOutputDirectory=/out/\\xE9\n"), std::string::npos) << text;
  pub::Project q;
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::ParseProjectFile(text, &q)));
  EXPECT_EQ(q.sources, p.sources);
  EXPECT_EQ(q.output_directory, p.output_directory);
  EXPECT_EQ(q.resource_folder, p.resource_folder);
  EXPECT_EQ(q.cover_image, p.cover_image);
  EXPECT_FALSE(q.generate_cover);
  EXPECT_EQ(q.error_directory, p.error_directory);
  EXPECT_EQ(q.book_file_name, p.book_file_name);
  // Opening a file and saving it again must not change it.
  EXPECT_EQ(pub::FormatProjectFile(q), text);
}

/* Earlier versions wrote a path's bytes as they are: such a file still
   opens, and is written with escapes when saved again. */
TEST(ProjectFileTest, RawPathBytesOfEarlierFilesAreRead) {
  std::string text = std::string(pub::kProjectFileHeader) +
                     "\nOutputDirectory=/o\xe9\nSource=caf\xe9.html\nSource=ok.html\n";
  pub::Project p;
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::ParseProjectFile(text, &p)));
  EXPECT_EQ(p.output_directory, "/o\xe9");
  EXPECT_EQ(p.sources, (std::vector<std::string>{"caf\xe9.html", "ok.html"}));
  // The one raw byte E9 that was read is now written as the four characters \xE9.
  EXPECT_NE(pub::FormatProjectFile(p).find("\nSource=caf\\xE9.html\n"), std::string::npos);
}

/* A malformed file is refused as a whole with one sentence that names the
   line (and the column, in a value) and says what was expected there. */
TEST(ProjectFileTest, MalformedTextsAreRefusedWithTheirLine) {
  const std::string h = std::string(pub::kProjectFileHeader) + "\n";
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case kCases[] = {
      {"", "The project file is empty; it is not a project file."},
      {"BookTitle=x\n",
       "Line 1 of the file is not \"SBPublisher project file 1\" (it is \"BookTitle=x\"); it is "
       "not a project file."},
      {"\xef\xbb\xbf" + h, "Line 1 of the file is not \"SBPublisher project file 1\"; it is not"},
      {h + "BookTitle\n",
       "Line 2 of the project file is not of the form Key=value; correct or remove it."},
      {h + "Colour=red\n", "Line 2 of the project file has the unknown key \"Colour\""},
      {h + "Zoom=1\nZoom=2\n", "Line 3 of the project file sets Zoom a second time"},
      {h + "Zoom=3\n", "Line 2 of the project file needs a whole number from 0 to 2"},
      {h + "Zoom=1x\n", "needs a whole number"},
      {h + "Zoom=\n", "needs a whole number"},
      {h + "BuildTarget=99999999999\n", "needs a whole number from 0 to 3"},
      {h + "Compress=yes\n", "Line 2 of the project file needs true or false"},
      {h + "BookTitle=a\\q\n",
       "Line 2 of the project file holds a bad escape sequence: \\q at column 12 is none (the "
       "escapes are \\\\, \\n, \\r, \\t and \\xHH); correct or remove it."},
      {h + "BookTitle=a\\\n", "bad escape sequence: it ends in a lone backslash at column 12"},
      {h + "BookTitle=a\\x4\n",
       "bad escape sequence: \\x without two hexadecimal digits at column 12"},
      {h + "BookTitle=a\\xa0\n",
       "Line 2 of the project file holds a bad escape sequence: \\xa0 at column 12 stands for a "
       "byte that is not UTF-8 text, which only a path may hold"},
      {h + "Source=\\xc3\\xa9\n",
       "bad escape sequence: an \\xHH escape for part of the UTF-8 text \"\xc3\xa9\"; write the "
       "text itself"},
      {h + "Source=\xc3\\xa9\n", "for part of the UTF-8 text"},
      {h + "BookTitle=a\tb\n",
       "Line 2 of the project file holds a raw control character at column 12"},
      {h + "Source=\n", "Line 2 of the project file names no source path"},
      {h + "\nBookTitle=\xc3\x28\n",
       "Line 3 of the project file is not UTF-8 text (only a path may hold other bytes)"},
      {h + "BookTitle=\xed\xa0\x80\n", "Line 2 of the project file is not UTF-8 text"},
      {h + "Colour\xe9=red\n", "Line 2 of the project file is not UTF-8 text"},
  };
  for (const Case& c : kCases) {
    pub::Project p;
    // A marker that must outlast the refusal: a parser that cleared or filled the caller's project
    // before it had accepted the whole text would lose it.
    p.book_title = "unchanged";
    std::string error;
    {
      pub::Status st = pub::ParseProjectFile(c.text, &p);
      EXPECT_FALSE(st.ok()) << c.text;
      error = st.message();
    }
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(p.book_title, "unchanged");
  }
}

}  // namespace

/* Save replaces nothing but a project file: not one of the project's
   sources (under any spelling of its path, through a link or a hard link),
   nor any other file, folder or device. What it refuses stays as it was. */
TEST(ProjectFileTest, SaveRefusesSourcesAndFilesThatAreNotProjectFiles) {
  pubtest::ScratchDir dir;
  const std::string chapter = pubtest::WriteFile(dir / "ch.html", "<h1>c</h1>");
  const std::string header = std::string(pub::kProjectFileHeader);
  struct Case {
    const char* name;
    // Runs in the loop below, not while the table is built. The cases share one folder, so each
    // makes its file under a name of its own.
    std::function<std::string()> target; /* makes what is there, returns the path */
    const char* refusal;                 /* nullptr: the save succeeds */
  };
  // The header with a "0" added begins with the complete header, so comparing only a prefix would
  // wrongly accept it. The folder "sub" is never made, so the system cannot look up
  // "./sub/../ch.html", and the source must be recognised from the path's text.
  const Case kCases[] = {
      {"a fresh name", [&] { return dir / "new.sbproj"; }, nullptr},
      {"an earlier project file",
       [&] { return pubtest::WriteFile(dir / "old.sbproj", header + "\nBookTitle=old\n"); },
       nullptr},
      {"a project file with CR LF lines",
       [&] { return pubtest::WriteFile(dir / "crlf.sbproj", header + "\r\nBookTitle=old\r\n"); },
       nullptr},
      {"a project file of the header alone",
       [&] { return pubtest::WriteFile(dir / "bare.sbproj", header); }, nullptr},
      {"the source", [&] { return chapter; }, "would replace one of the project's sources"},
      {"the source by another spelling", [&] { return dir / "./sub/../ch.html"; },
       "would replace one of the project's sources"},
      {"a link to the source",
       [&] {
         std::filesystem::create_symlink(chapter, dir / "link.html");
         return dir / "link.html";
       },
       "would replace one of the project's sources"},
      {"a hard link to the source",
       [&] {
         // A hard link has nothing to follow to the other name; only the identity of the file
         // shows that both names are one file.
         std::filesystem::create_hard_link(chapter, dir / "hard.html");
         return dir / "hard.html";
       },
       "would replace one of the project's sources"},
      {"a foreign file", [&] { return pubtest::WriteFile(dir / "notes.txt", "my notes\n"); },
       "exists and is not a project file"},
      {"an empty file", [&] { return pubtest::WriteFile(dir / "empty.sbproj", ""); },
       "exists and is not a project file"},
      {"a newer format's header",
       [&] { return pubtest::WriteFile(dir / "v10.sbproj", header + "0\n"); },
       "exists and is not a project file"},
      {"a folder",
       [&] {
         std::filesystem::create_directory(dir / "folder");
         return dir / "folder";
       },
       "exists and is not a project file"},
      {"a device", [&] { return std::string("/dev/null"); }, "exists and is not a project file"},
  };
  // Gives folders, devices and missing paths a fixed text, so the comparison before and after
  // works for them too. Links are followed, so for them it reads the chapter.
  auto contents = [](const std::string& path) {
    return std::filesystem::is_regular_file(path) ? pubtest::ReadFile(path) : "(not a file)";
  };
  for (const Case& c : kCases) {
    pub::Project p;
    p.book_title = "new";
    p.sources = {chapter, dir / "not-yet.html"};
    // The order matters: target() first puts the file there, then contents() records it, both
    // before the save.
    std::string path = c.target(), before = contents(path), error;
    pub::Status st = pub::SaveProjectFile(p, path);
    bool saved = st.ok();
    int err = st.errnum();
    error = st.message();
    if (c.refusal == nullptr) {
      EXPECT_TRUE(saved) << c.name << ": " << error;
      // The file must hold the new text alone, with nothing left of the older, replaced project.
      EXPECT_EQ(pubtest::ReadFile(path), pub::FormatProjectFile(p)) << c.name;
      continue;
    }
    EXPECT_FALSE(saved) << c.name;
    // Sources and foreign files are refused with the same error number; the sentence tells them
    // apart.
    EXPECT_EQ(err, EEXIST) << c.name;
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(contents(path), before) << c.name << ": left as it was";
  }
  // Four cases aimed at the chapter, by its path, another spelling, a link and a hard link; its
  // text must have survived them all.
  EXPECT_EQ(pubtest::ReadFile(chapter), "<h1>c</h1>");
  /* a source that does not exist yet is still a source */
  pub::Project p;
  p.sources = {dir / "not-yet.html"};
  std::string error;
  {
    // Neither the source nor "sub" exists, so there is no file to identify and the match rests on
    // the paths alone.
    pub::Status st = pub::SaveProjectFile(p, dir / "sub/../not-yet.html");
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  // The refusal has to come before the target is created.
  EXPECT_FALSE(pubtest::Exists(dir / "not-yet.html"));
}
