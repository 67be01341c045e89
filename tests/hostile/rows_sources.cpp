/*
** Hostile rows of the sources: project files that keep every path, long
** source lists, and documents that nest deep when they are split.
*/
#include <libxml/xmlstring.h>
#include <sys/resource.h>

#include "hostile/hostile.h"

namespace hostile {
namespace {

/* ---- project files -------------------------------------------------- */

const char kLatin1Name[] = "caf\xe9.html";

void Latin1Chapter(const Scene& s) { s.Write(kLatin1Name, "<h1>Caf\xc3\xa9</h1><p>text</p>"); }

/* The Latin-1 byte is an escape in the saved file, which stays UTF-8 text
   and names the source under its own bytes. */
void Latin1NameSaved(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  std::string text = s.Read("book.sbproj");
  EXPECT_EQ(text.rfind(std::string(kHeader) + "\n", 0), 0u) << text;
  EXPECT_TRUE(xmlCheckUTF8(BAD_CAST text.c_str())) << text;
  EXPECT_TRUE(Contains(text, "\nSource=" + s.work.string() + "/caf\\xE9.html\n")) << text;
  ExpectWholeEpub(s, "o/ebook.epub");
}

const Row kRows[] = {
    /* a project naming a source that is not UTF-8 is saved as UTF-8 text
       that opens again (the opening itself: ProjectTest and
       ProjectFileTest, since the command line opens no project) */
    {"s01_save_a_source_named_in_latin1",
     Latin1Chapter,
     {"--1200", "-d", "o", "-s", "book.sbproj", kLatin1Name},
     {},
     0,
     Latin1NameSaved},
};

}  // namespace

QV_HOSTILE_ROWS(Sources, kRows);

}  // namespace hostile
