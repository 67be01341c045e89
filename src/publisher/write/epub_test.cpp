/*
** Tests of the EPUB writer through pub::WriteEpub: container layout, links,
** anchors, images and containment, atomic output, reproducibility, and
** epubcheck over every variant.
*/
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <regex>

#include "publisher/support/threads.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"
#include "publisher/testing/xmlfault.h"
#include "publisher/write/writers.h"
#include "publisher/write/zipout.h"

namespace {

using pubtest::Contains;
using pubtest::LogHas;
using pubtest::ReadFile;
using pubtest::WriteFile;

/* The sample book's images. */
const std::string kPng = pubtest::SampleImage("roof.png");
const std::string kGif = pubtest::SampleImage("leaf.gif");
const std::string kSvg = pubtest::SampleImage("art.svg");

// The tests match this text word for word and count what is removed from it: one script element,
// one handler attribute and one javascript: URL, so adding another changes the numbers expected in
// the log. Its links cover an anchor that exists, one that doesn't, a missing file, a script URL,
// a web address with a space and a target in the same page.
const char kChapter1[] =
    "<HTML><HEAD><TITLE>One</TITLE><SCRIPT>alert(1)</SCRIPT></HEAD>\n"
    "<BODY BGCOLOR=\"#ffffff\" onload=\"go()\">\n"
    "<H1>Chapter One</H1>\n"
    "<P ALIGN=center>Fish &amp; chips & peas<BR>\n"
    "<P>See <A HREF=\"ch2.html#part\">part two</A>, <A HREF=\"ch2.html#nowhere\">a lost "
    "anchor</A>, <A HREF=\"missing.html\">a missing file</A>, <A HREF=\"javascript:evil()\">js</A>"
    " and <A HREF=\"http://example.com/a b\">the web</A>.\n"
    "<P><A NAME=\"unused\">not targeted</A> and <A NAME=\"kept\">targeted</A>"
    " <A HREF=\"#kept\">back</A>\n"
    "<P><IMG SRC=\"img/dot.png\" WIDTH=1 HEIGHT=1><IMG SRC=\"pic.gif\" ALT=\"gif\">"
    "<IMG SRC=\"art.svg\" alt=svg><IMG SRC=\"../../../../../../etc/passwd\" ALT=\"escape\">"
    "<IMG SRC=\"http://example.com/x.png\" ALT=\"remote\">\n"
    "<TABLE BORDER=1 WIDTH=\"80%\"><TR><TD BGCOLOR=red>a<TD ALIGN=right>b</TABLE>\n"
    "<CENTER><FONT COLOR=blue SIZE=+1 FACE=\"Arial\">Big blue</FONT> <U>under</U></CENTER>\n"
    "</BODY></HTML>\n";

// The h2 brings its own id, which the navigation must reuse; the h3 has none, so the writer has to
// make one, and the tests expect h-1.
const char kChapter2[] =
    "<html><body><h2 id=\"part\">Part Two</h2><p>Back to <a href=\"ch1.html\">one</a>.</p>"
    "<h3>Sub section</h3><p onclick=\"x()\">text</p></body></html>";

const char kChapter3[] = "<p>No headings here, just text.</p>";

/* Three sources with images beside them in a scratch folder. */
class EpubWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SOURCE_DATE_EPOCH");
    WriteFile(src_ / "ch1.html", kChapter1);
    WriteFile(src_ / "ch2.html", kChapter2);
    WriteFile(src_ / "ch3.html", kChapter3);
    WriteFile(src_ / "img/dot.png", kPng);
    WriteFile(src_ / "pic.gif", kGif);
    WriteFile(src_ / "art.svg", kSvg);
  }
  // Gives a fresh project on each call, so a test can change its copy. The order of the sources
  // matters: they become doc-1, doc-2 and doc-3 of the spine.
  pub::Project Project() {
    return pubtest::MakeProject(out_.path(),
                                {src_ / "ch1.html", src_ / "ch2.html", src_ / "ch3.html"});
  }
  // Builds the book and returns the path where it should be. The log is emptied first, so after
  // several builds log_ holds the notes of the last one only. A failed build is recorded but does
  // not stop the test, so tests that expect a failure call WriteEpub directly.
  std::string Build(const pub::Project& p) {
    std::string error;
    log_ = {};
    EXPECT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
    return out_ / (p.book_file_name + ".epub");
  }
  pubtest::ScratchDir src_, out_;
  pub::BuildLog log_;
};

/* Every entry but the mimetype is deflated, except, without Compress,
   the images, which are compressed already and stored; Compress deflates
   them too, at the strongest level, which is never larger. */
TEST_F(EpubWriterTest, ContainerLayout) {
  size_t sizes[2] = {0, 0};
  for (bool compress : {false, true}) {
    pub::Project p = Project();
    p.compress = compress;
    std::string path = Build(p);
    sizes[compress] = pubtest::ReadFile(path).size();
    std::vector<pubtest::ZipEntry> zip = pubtest::ReadZip(path);
    ASSERT_GE(zip.size(), 8u);
    EXPECT_EQ(zip[0].name, "mimetype");
    EXPECT_EQ(zip[0].data, "application/epub+zip");
    // Readers can tell the format from the first bytes of the archive, which works only when this
    // entry comes first and is not deflated.
    EXPECT_EQ(zip[0].method, ZIP_CM_STORE);
    for (size_t i = 1; i < zip.size(); i++) {
      // "EPUB/dot.png" gives ".png", while "EPUB/ch1.xhtml" gives "html" and matches neither
      // extension. Names need at least four characters: a shorter one would wrap the position
      // round and make substr throw.
      std::string ext = zip[i].name.substr(zip[i].name.size() - 4);
      bool image = ext == ".png" || ext == ".jpg"; /* the sources' and the drawn cover */
      // Stored is expected only for an image in the round without Compress. The SVG ends in
      // neither extension, so it must be deflated in both rounds.
      EXPECT_EQ(zip[i].method, image && !compress ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << zip[i].name;
    }
    std::map<std::string, std::string> m = pubtest::ZipMap(out_ / "book.epub");
    EXPECT_TRUE(m.count("META-INF/container.xml"));
    const std::string& opf = m["EPUB/package.opf"];
    EXPECT_TRUE(Contains(opf, "<dc:title>Test Book</dc:title>")) << opf;
    EXPECT_TRUE(Contains(opf, "property=\"file-as\">Writer, Ada</meta>")) << opf;
    EXPECT_TRUE(Contains(opf, "<dc:subject>Fiction</dc:subject>"));
    EXPECT_TRUE(Contains(opf, "dcterms:modified"));
    EXPECT_TRUE(Contains(opf, "urn:uuid:"));
    size_t a = opf.find("idref=\"doc-1\""), b = opf.find("idref=\"doc-2\""),
           c = opf.find("idref=\"doc-3\"");
    EXPECT_TRUE(a < b && b < c) << "spine keeps the order of the sources";
    EXPECT_TRUE(m.count("EPUB/ch1.xhtml") && m.count("EPUB/img/dot.png") == 0 &&
                m.count("EPUB/dot.png"));
    // Only the eight bytes of the PNG signature are compared, because an image that is encoded
    // again need not keep its other bytes.
    EXPECT_EQ(m["EPUB/dot.png"].substr(0, 8), kPng.substr(0, 8)) << "written again as PNG";
  }
  EXPECT_LE(sizes[1], sizes[0]);
}

TEST_F(EpubWriterTest, NavigationFollowsHeadings) {
  std::map<std::string, std::string> m = pubtest::ZipMap(Build(Project()));
  const std::string& nav = m["EPUB/nav.xhtml"];
  // The third source has no heading whose text could be sought, so its entry is found by its file
  // name.
  size_t one = nav.find(">Chapter One</a>"), two = nav.find(">Part Two</a>"),
         sub = nav.find(">Sub section</a>"), three = nav.find("href=\"ch3.xhtml\"");
  ASSERT_NE(one, std::string::npos) << nav;
  EXPECT_TRUE(one < two && two < sub && sub < three) << nav;
  EXPECT_TRUE(Contains(nav, "href=\"ch2.xhtml#part\""));
  /* the nesting, whatever the indentation between the elements */
  std::string bare = std::regex_replace(nav, std::regex(">\\s+<"), "><");
  // An h3 after an h2 becomes a list inside that entry's item, linked by the id the writer made.
  // The next check finds the same id on the heading itself, so link and target are shown to agree.
  EXPECT_TRUE(Contains(bare, "<ol><li><a href=\"ch2.xhtml#h-1\">Sub section</a></li></ol>")) << nav;
  EXPECT_TRUE(Contains(m["EPUB/ch2.xhtml"], "<h3 id=\"h-1\">Sub section</h3>"));
  EXPECT_TRUE(Contains(m["EPUB/toc.ncx"], "<content src=\"ch2.xhtml#part\"/>"));
}

// A link to an existing anchor is pointed at the .xhtml file with its fragment; one to a lost
// anchor keeps the file but drops the fragment. The missing file loses its link while the text
// stays, the javascript: URL must be gone from the page, and the web address stays with its space
// written as %20.
TEST_F(EpubWriterTest, LinksRewrittenAndLogged) {
  std::map<std::string, std::string> m = pubtest::ZipMap(Build(Project()));
  const std::string& ch1 = m["EPUB/ch1.xhtml"];
  EXPECT_TRUE(Contains(ch1, "<a href=\"ch2.xhtml#part\">part two</a>")) << ch1;
  EXPECT_TRUE(Contains(ch1, "<a href=\"ch2.xhtml\">a lost anchor</a>")) << ch1;
  EXPECT_TRUE(Contains(ch1, "a missing file")) << ch1;
  EXPECT_FALSE(Contains(ch1, "missing.html"));
  EXPECT_FALSE(Contains(ch1, "javascript"));
  EXPECT_TRUE(Contains(ch1, "href=\"http://example.com/a%20b\""));
  EXPECT_TRUE(Contains(m["EPUB/ch2.xhtml"], "<a href=\"ch1.xhtml\">one</a>"));
  EXPECT_TRUE(LogHas(log_, "no anchor \"nowhere\""));
  EXPECT_TRUE(LogHas(log_, "link \"missing.html\" removed: no such file"));
  EXPECT_TRUE(LogHas(log_, "removed 1 javascript: URL(s)"));
}

TEST_F(EpubWriterTest, ScriptsAndHandlersRemoved) {
  std::map<std::string, std::string> m = pubtest::ZipMap(Build(Project()));
  for (const char* doc : {"EPUB/ch1.xhtml", "EPUB/ch2.xhtml"}) {
    // Searching for the bare word also catches a javascript: link that survived, so the visible
    // text of the two chapters must not contain it.
    EXPECT_FALSE(Contains(m[doc], "script")) << m[doc];
    EXPECT_FALSE(Contains(m[doc], "onload")) << m[doc];
    EXPECT_FALSE(Contains(m[doc], "onclick")) << m[doc];
  }
  EXPECT_TRUE(LogHas(log_, "ch1.html: removed 1 script element(s)"));
  EXPECT_TRUE(LogHas(log_, "ch1.html: removed 1 event handler attribute(s)"));
  EXPECT_TRUE(LogHas(log_, "ch2.html: removed 1 event handler attribute(s)"));
}

// The anchor "kept" is the target of a link in the same chapter, so it must survive with either
// setting. Nothing links to "unused", so its id stays only with keep_anchors, though its words
// stay in both rounds.
TEST_F(EpubWriterTest, AnchorsKeptOnlyWhenAskedOrTargeted) {
  for (bool keep : {false, true}) {
    pub::Project p = Project();
    p.keep_anchors = keep;
    const std::string ch1 = pubtest::ZipMap(Build(p))["EPUB/ch1.xhtml"];
    EXPECT_TRUE(Contains(ch1, "<a id=\"kept\">targeted</a>")) << ch1;
    EXPECT_EQ(Contains(ch1, "<a id=\"unused\">not targeted</a>"), keep) << ch1;
    EXPECT_EQ(Contains(ch1, "not targeted"), true);
  }
}

TEST_F(EpubWriterTest, ImagesEmbeddedOrLeftOut) {
  std::map<std::string, std::string> m = pubtest::ZipMap(Build(Project()));
  const std::string& ch1 = m["EPUB/ch1.xhtml"];
  // The source gives this image a size but no alt, so an empty alt is added. With the GIF it is
  // the other way round: its alt is kept and the size, which the markup lacks, is filled in. The
  // SVG gets no size.
  EXPECT_TRUE(Contains(ch1, "<img src=\"dot.png\" alt=\"\" width=\"1\" height=\"1\"/>")) << ch1;
  EXPECT_TRUE(Contains(ch1, "<img src=\"pic.png\" alt=\"gif\" width=\"16\" height=\"16\"/>"))
      << "ConvertToJPEG: a GIF becomes PNG";
  EXPECT_TRUE(Contains(ch1, "<img src=\"art.svg\" alt=\"svg\"/>"));
  EXPECT_EQ(m["EPUB/pic.png"].substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_TRUE(Contains(m["EPUB/package.opf"], "media-type=\"image/svg+xml\""));
  // The src with six ../ steps climbs out of the source folder to a system file whose usual first
  // line holds this text. Each entry is searched, since the bytes could have landed under another
  // name. The log is expected to say /etc/passwd, so the scratch folder must lie no more than six
  // folders deep.
  for (const auto& [name, data] : m) EXPECT_FALSE(Contains(data, "root:x:0:0")) << name;
  EXPECT_TRUE(LogHas(log_, "\"/etc/passwd\" left out: it is not a JPEG"));
  EXPECT_TRUE(LogHas(log_, "\"http://example.com/x.png\" left out: remote images are not fetched"));
  EXPECT_TRUE(Contains(ch1, "escape") && Contains(ch1, "remote")) << "alt text stays";
}

/* A pipe named as an image is left out at once: reading it would block. */
TEST_F(EpubWriterTest, PipeAsImageLeftOut) {
  // The name ends in .png so that the extension alone does not rule it out. Nothing ever writes to
  // the pipe, so opening it for reading would hang this test instead of failing it.
  ASSERT_EQ(mkfifo((src_ / "pipe.png").c_str(), 0600), 0);
  WriteFile(src_ / "ch3.html", "<p><img src=\"pipe.png\" alt=\"pipe\">");
  std::map<std::string, std::string> m = pubtest::ZipMap(Build(Project()));
  EXPECT_TRUE(LogHas(log_, "pipe.png\" left out: it is not a regular file"));
  EXPECT_FALSE(m.count("EPUB/pipe.png"));
}

TEST_F(EpubWriterTest, PresentationTurnedIntoCss) {
  const std::string ch1 = pubtest::ZipMap(Build(Project()))["EPUB/ch1.xhtml"];
  EXPECT_TRUE(Contains(ch1, "<p style=\"text-align: center;\">Fish &amp; chips &amp; peas<br/>"))
      << ch1;
  // The order of attributes means nothing in XML, so both orders of class and style are accepted.
  EXPECT_TRUE(Contains(ch1, "<table style=\"border: 1px solid; width: 80%;\" class=\"grid\">") ||
              Contains(ch1, "class=\"grid\" style=\"border: 1px solid; width: 80%;\""))
      << ch1;
  EXPECT_TRUE(Contains(ch1, "<td style=\"background-color: red;\">a</td>")) << ch1;
  EXPECT_TRUE(Contains(ch1, "<div class=\"center\">")) << ch1;
  EXPECT_TRUE(Contains(
      ch1, "<span style=\"color: blue; font-size: 1.13em; font-family: 'Arial';\">Big blue</span>"))
      << ch1;
  EXPECT_TRUE(Contains(ch1, "<span class=\"u\">under</span>")) << ch1;
  // The equals signs matter: the new styles rightly contain "text-align:" and "border:", and only
  // the old attributes are followed by an equals sign.
  for (const char* gone : {"<font", "<center", "<u>", "bgcolor", "align=", "border="})
    EXPECT_FALSE(Contains(ch1, gone)) << gone;
}

TEST_F(EpubWriterTest, StylesheetFollowsZoomAndUnderline) {
  // Zoom 0 and 1 fix the sizes in points and mark them !important, so they win over ordinary
  // rules; zoom 2 uses relative sizes, 100% and 1.6em, without that mark. The link rule carries it
  // in all three cases and follows underline alone.
  struct Case {
    int zoom;
    bool underline;
    const char *body, *h1, *link;
  } const kCases[] = {
      {0, true, "body { font-size: 10pt !important; }", "h1 { font-size: 16pt !important; }",
       "a { text-decoration: underline !important; }"},
      {1, false, "body { font-size: 14pt !important; }", "h1 { font-size: 22pt !important; }",
       "a { text-decoration: none !important; }"},
      {2, true, "body { font-size: 100%; }", "h1 { font-size: 1.6em; }",
       "a { text-decoration: underline !important; }"},
  };
  for (const Case& c : kCases) {
    pub::Project p = Project();
    p.zoom = c.zoom;
    p.underline_links = c.underline;
    std::string css = pubtest::ZipMap(Build(p))["EPUB/style.css"];
    for (const char* want : {c.body, c.h1, c.link})
      EXPECT_TRUE(Contains(css, want)) << c.zoom << "\n" << css;
  }
}

// The language comes from the first of three places that has one: the project (de), the lang of
// the first source (fr), then en. The title is the project's, although the source says Titre.
TEST_F(EpubWriterTest, MetadataWinsOverSources) {
  WriteFile(src_ / "fr.html",
            "<html lang=\"fr\"><head><title>Titre</title></head><body><p>x</p></body></html>");
  pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "fr.html"});
  p.language = "de";
  std::map<std::string, std::string> m = pubtest::ZipMap(Build(p));
  EXPECT_TRUE(Contains(m["EPUB/package.opf"], "<dc:language>de</dc:language>"));
  EXPECT_TRUE(Contains(m["EPUB/package.opf"], "<dc:title>Test Book</dc:title>"));
  EXPECT_TRUE(Contains(m["EPUB/fr.xhtml"], "lang=\"de\" xml:lang=\"de\""));
  // An empty language counts as not set, which lets the source's own come through.
  p.language.clear();
  m = pubtest::ZipMap(Build(p));
  EXPECT_TRUE(Contains(m["EPUB/package.opf"], "<dc:language>fr</dc:language>"))
      << "first source's lang";
  WriteFile(src_ / "none.html", "<p>x</p>");
  p.sources = {src_ / "none.html"};
  EXPECT_TRUE(
      Contains(pubtest::ZipMap(Build(p))["EPUB/package.opf"], "<dc:language>en</dc:language>"));
}

TEST_F(EpubWriterTest, IsbnBecomesTheIdentifier) {
  pub::Project p = Project();
  p.isbn = "978-3-16-148410-0";
  const std::string opf = pubtest::ZipMap(Build(p))["EPUB/package.opf"];
  EXPECT_TRUE(Contains(opf, "<dc:identifier id=\"bookid\">urn:isbn:9783161484100</dc:identifier>"))
      << opf;
}

TEST_F(EpubWriterTest, ReproducibleBytes) {
  // Both builds write to the same path, so the bytes of the first must be read before the second
  // replaces them.
  std::string first = ReadFile(Build(Project()));
  std::string second = ReadFile(Build(Project()));
  EXPECT_EQ(first, second);
  pub::Project other = Project();
  other.book_title = "Another Title";
  std::string uuid1 = pubtest::ZipMap(Build(Project()))["EPUB/package.opf"];
  std::string uuid2 = pubtest::ZipMap(Build(other))["EPUB/package.opf"];
  // 45 characters are the 9 of "urn:uuid:" and the 36 of a UUID in text form, so the identifiers
  // are compared and not the titles, which differ anyway.
  uuid1 = uuid1.substr(uuid1.find("urn:uuid:"), 45);
  uuid2 = uuid2.substr(uuid2.find("urn:uuid:"), 45);
  EXPECT_NE(uuid1, uuid2) << "the identifier follows the content";
  // 1700000000 seconds after the start of 1970 is 2023-11-14T22:13:20Z, the date expected below.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  std::string opf = pubtest::ZipMap(Build(Project()))["EPUB/package.opf"];
  // The environment belongs to the whole process: left set, the variable would reach later tests
  // that do not use this fixture's SetUp.
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_TRUE(Contains(opf, "<meta property=\"dcterms:modified\">2023-11-14T22:13:20Z</meta>"))
      << opf;
}

TEST_F(EpubWriterTest, FailedBuildKeepsTheOldBook) {
  std::string path = Build(Project());
  std::string old = ReadFile(path);
  pub::Project p = Project();
  // This file is never created, so the build fails on its fourth source; the error must name it.
  p.sources.push_back(src_ / "vanished.html");
  std::string error;
  {
    pub::Status st = pub::WriteEpub(p, &log_);
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_TRUE(Contains(error, "vanished.html")) << error;
  EXPECT_EQ(ReadFile(path), old);
  /* a book that cannot be renamed into place: the target is a folder */
  p = Project();
  p.book_file_name = "blocked";
  // Creating a file below blocked.epub makes that name a folder, onto which a file cannot be
  // renamed. The file inside also lets the test see that the folder was left alone.
  pubtest::WriteFile(out_ / "blocked.epub/keep", "x");
  {
    pub::Status st = pub::WriteEpub(p, &log_);
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_TRUE(pubtest::Exists(out_ / "blocked.epub/keep"));
  // Run after both failures, so a temporary file left by either of them is found.
  for (const std::string& name : pubtest::ListDir(out_.path()))
    EXPECT_FALSE(Contains(name, ".tmp-")) << "temporary file left behind: " << name;
}

/* A stylesheet that is empty once filtered (a comment only, an empty
   style element) is no reason to fail: the book builds whole. Out of
   memory, though, fails the build as such, and keeps the earlier book. */
TEST_F(EpubWriterTest, EmptySheetsBuildAndOutOfMemoryIsSaid) {
  WriteFile(src_ / "custom.css", "/* This file intentionally left blank. */");
  WriteFile(src_ / "zero.css", "");
  WriteFile(src_ / "blank.html",
            "<html><head><link rel=\"stylesheet\" href=\"custom.css\">"
            "<link rel=\"stylesheet\" href=\"zero.css\"><style>/* x */</style></head>"
            "<body><h1>Blank</h1><p>text</p></body></html>");
  pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "blank.html"});
  std::string path = Build(p), old = ReadFile(path);
  ASSERT_FALSE(old.empty());
  if (pubtest::HaveEpubcheck()) {
    std::vector<std::string> reports = pubtest::Epubcheck({path});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
  }
  /* a document of some 200 KB, below the size at which it is split: its
     serialisation needs buffers that the other steps never ask libxml2 for */
  std::string big = "<h1>Big</h1>";
  // The text before the number is 32 characters and the number has 1 to 4 digits, so the 5000
  // paragraphs and the heading come to 178,902 bytes.
  for (int i = 0; i < 5000; i++) big += "<p>A paragraph of words, number " + std::to_string(i);
  // Overwrites the source under its old name, so p serves again unchanged and the build aims at
  // the book already in place.
  WriteFile(src_ / "blank.html", big);
  std::string error;
  {
    // The argument is 64 * 1024 = 65,536 bytes. The outer braces bound the failure to this one
    // build: st is destroyed first, then fail, and the reading and building below run without it.
    pubtest::XmlAllocationFailure fail(size_t(64) << 10);
    {
      pub::Status st = pub::WriteEpub(p, &log_);
      EXPECT_FALSE(st.ok());
      error = st.message();
    }
  }
  EXPECT_TRUE(Contains(error, "ran out of memory while writing the book \"book.epub\"")) << error;
  EXPECT_EQ(ReadFile(path), old);
  for (const std::string& name : pubtest::ListDir(out_.path()))
    EXPECT_FALSE(Contains(name, ".tmp-")) << "temporary file left behind: " << name;
  Build(p); /* and with memory, the same book builds */
}

/* Every variant of the book passes epubcheck without errors or warnings;
   the books are built first and checked in parallel. */
TEST_F(EpubWriterTest, EpubcheckAcceptsEveryVariant) {
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  // The source sits in a subfolder, so its link needs ../ to reach ch1.html. It ends with control
  // characters, of which XML 1.0 cannot hold U+0001 at all. The blank after \x7f is needed:
  // without it the e of "end" would be read as another hex digit.
  WriteFile(src_ / "sub/deep.html",
            "<title>Deep</title><ul><li>one<p>two</ul><dl><dt>t<dd>d<p>e</dl>"
            "<b><div>block in bold</div></b><p><table><tr><td>cell</td></tr></table>"
            "<a href=\"../ch1.html#kept\"><div>wrapped</div></a><li>stray item</li>"
            "<h2><a name=\"s1\">Anchored heading</a></h2><font size=7><p>para in font</font>"
            "<svg><circle r=\"1\"/></svg><math><mi>x</mi></math>\x01\x7f end");
  std::vector<std::string> books;
  // The six variants pair each zoom with both settings of keep_anchors and, as the odd ones
  // compress, with both settings of compress too. Variant 4, for example, has zoom 1, no
  // compression, kept anchors, no underlined links and no author_file_as.
  for (int variant = 0; variant < 6; variant++) {
    pub::Project p = Project();
    p.sources.push_back(src_ / "sub/deep.html");
    // Each variant needs its own name, or it would overwrite the one before it ahead of the check.
    p.book_file_name = "variant" + std::to_string(variant);
    p.zoom = variant % 3;
    p.compress = variant % 2;
    p.keep_anchors = variant >= 3;
    p.underline_links = variant != 4;
    if (variant == 5) p.isbn = "0-306-40615-2";
    if (variant == 4) p.author_file_as.clear();
    books.push_back(Build(p));
  }
  std::vector<std::string> reports = pubtest::Epubcheck(books);
  ASSERT_EQ(reports.size(), books.size());
  for (size_t i = 0; i < books.size(); i++)
    EXPECT_EQ(reports[i].substr(0, 3), "OK\n") << books[i] << "\n" << reports[i];
}

}  // namespace

namespace {

/* The writers load and convert sources on several threads: the book and
   its log must not depend on how many. */
TEST(BookThreadTest, SameBookWithAnyNumberOfThreads) {
  pubtest::ScratchDir src, out;
  std::vector<std::string> sources;
  for (int i = 0; i < 40; i++) {
    // The chapters link in a ring: c0 points to c1 and so on, and c39 to (39 + 1) % 40 = c0. Each
    // source thus refers to one that another thread may be handling.
    std::string next = std::string("c").append(std::to_string((i + 1) % 40)).append(".html");
    std::string html = "<h1>Chapter " + std::to_string(i) + "</h1><p>To <a href=\"" + next +
                       "#s\">next</a> and <a href=\"nowhere.html\">nowhere</a>.<h2 id=s>S</h2>" +
                       "<img src=\"img" + std::to_string(i % 3) + ".png\"><script>x()</script>";
    sources.push_back(src / std::string("c").append(std::to_string(i)).append(".html"));
    WriteFile(sources.back(), html);
  }
  for (int i = 0; i < 3; i++)
    WriteFile(src / ("img" + std::to_string(i) + ".png"), pubtest::SampleImage("roof.png"));
  std::vector<std::string> books, logs;
  // One thread comes first as the yardstick for the other two. The rounds write to the same paths,
  // so the bytes are read before the next round begins.
  for (int threads : {1, 8, 3}) {
    pub::SetWriterThreads(threads);
    pub::Project p = pubtest::MakeProject(out.path(), sources);
    pub::BuildLog log;
    std::string error, joined;
    EXPECT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log)));
    EXPECT_TRUE(pubtest::Ok(pub::WriteOeb(p, false, &log)));
    for (const std::string& l : log.lines) joined += l + "\n";
    books.push_back(ReadFile(out / "book.epub") + ReadFile(out / "book.opf") +
                    ReadFile(out / "book/c17.html"));
    logs.push_back(joined);
  }
  // The number of threads is set outside the project and would outlast this test; 0 replaces the 3
  // of the last round.
  pub::SetWriterThreads(0);
  EXPECT_EQ(books[0], books[1]);
  EXPECT_EQ(books[0], books[2]);
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(logs[0], logs[2]);
  // Three empty logs would be equal too; this line shows that notes were taken, down to the last
  // source.
  EXPECT_TRUE(Contains(logs[0], "c39.html: link \"nowhere.html\" removed"));
}

}  // namespace

namespace {

/* Entries that share one string are deflated once and copied into the
   archive; the archive is, byte for byte, the one each entry's own copy
   deflated by libzip gives, at the fastest and the strongest level, and
   a stored entry among them stays stored. */
TEST(ZipSharedTest, SharedEntriesGiveTheSameArchive) {
  pubtest::ScratchDir dir;
  std::string text;
  for (int i = 0; i < 300; i++) text += "<p>line " + std::to_string(i % 17) + " of the page</p>\n";
  const std::string other = "<p>another</p>";
  for (int level : {pub::kDefaultDeflate, pub::kStrongestDeflate}) {
    std::vector<pub::OutFile> own, shared;
    own.push_back({"mimetype", "application/epub+zip", false});
    shared.push_back(own.back());
    for (int i = 0; i < 6; i++) {
      // Entry 3 breaks the run with a string of its own and entry 5 is stored, so text is shared
      // by entries 0, 1, 2, 4 and 5. bytes must stay a reference: its address is kept past this
      // iteration, and a copy would be gone by the time StageZip runs.
      const std::string& bytes = i == 3 ? other : text;
      bool deflate = i != 5;
      own.push_back({"d" + std::to_string(i) + ".xhtml", bytes, deflate});
      shared.push_back({"d" + std::to_string(i) + ".xhtml", "", deflate});
      shared.back().shared = &bytes;
    }
    std::string a, b;
    ASSERT_TRUE(pubtest::Ok(pub::StageZip(dir / "own.zip", own, level, &a)));
    ASSERT_TRUE(pubtest::Ok(pub::StageZip(dir / "shared.zip", shared, level, &b)));
    EXPECT_EQ(ReadFile(a), ReadFile(b)) << "level " << level;
    std::map<std::string, std::string> entries = pubtest::ZipMap(b);
    // Reading the entries back rules out two archives that are equal but wrong.
    EXPECT_EQ(entries["d4.xhtml"], text);
    EXPECT_EQ(entries["d5.xhtml"], text);
    EXPECT_EQ(entries["d3.xhtml"], other);
  }
}

}  // namespace
