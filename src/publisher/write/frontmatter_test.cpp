/*
** The cover page and the title page: well-formed documents of the right
** kind for each flavour, showing what they are given and nothing more; and
** whole books, whose cover is the one given, marked or drawn, listed where
** reading systems look for it.
*/
#include "publisher/write/frontmatter.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <stb_image.h>

#include <functional>
#include <regex>
#include <string>

#include "publisher/images/cover.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"
#include "publisher/testing/statustest.h"
#include "publisher/write/writers.h"

namespace {

/* How many nodes of the document match path (prefixes h, svg, xlink,
   epub); -1 when the text is not well-formed XML. */
int Count(const std::string& xml, const char* path) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return -1;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(ctx, BAD_CAST "h", BAD_CAST "http://www.w3.org/1999/xhtml");
  xmlXPathRegisterNs(ctx, BAD_CAST "svg", BAD_CAST "http://www.w3.org/2000/svg");
  xmlXPathRegisterNs(ctx, BAD_CAST "xlink", BAD_CAST "http://www.w3.org/1999/xlink");
  xmlXPathRegisterNs(ctx, BAD_CAST "epub", BAD_CAST "http://www.idpf.org/2007/ops");
  xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path, ctx);
  int n = r && r->nodesetval ? r->nodesetval->nodeNr : 0;
  xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return n;
}

TEST(FrontMatterTest, CoverPageShowsTheImageFillingThePage) {
  std::string epub = pub::CoverPage("images/cover.jpg", 1072, 1448, "Rivers", "en", false);
  EXPECT_EQ(Count(epub,
                  "/h:html/h:body[@epub:type='cover']/svg:svg[@viewBox='0 0 1072 1448']"
                  "/svg:image[@xlink:href='images/cover.jpg'][@width='1072']"),
            1)
      << epub;
  EXPECT_EQ(Count(epub, "//h:img"), 0);
  std::string oeb = pub::CoverPage("cover.jpg", 600, 800, "Rivers", "en", true);
  EXPECT_NE(oeb.find("<!DOCTYPE html PUBLIC \"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Document//EN\""),
            std::string::npos);
  EXPECT_EQ(Count(oeb, "/h:html/h:body/h:div/h:img[@src='cover.jpg'][@alt='Rivers']"), 1) << oeb;
  EXPECT_EQ(Count(oeb, "//svg:svg | //@epub:type"), 0) << "an Open eBook document has neither";
}

TEST(FrontMatterTest, TitlePageSetsWhatItIsGiven) {
  pub::TitlePage full{"Rivers & <Valleys>", "Ann Author", "Example Press", "2026-12-26",
                      "978-3-16-148410-0"};
  std::string doc = pub::TitlePageDocument(full, "style.css", "en", false);
  EXPECT_EQ(Count(doc, "/h:html/h:head/h:link[@href='style.css']"), 1);
  EXPECT_EQ(Count(doc, "/h:html/h:body[@epub:type='titlepage']//h:h1[.='Rivers & <Valleys>']"), 1)
      << doc;
  EXPECT_EQ(Count(doc,
                  "//h:p[.='Ann Author'] | //h:p[.='Example Press'] | "
                  "//h:p[.='2026-12-26'] | //h:p[.='ISBN 978-3-16-148410-0']"),
            4);
  std::string bare = pub::TitlePageDocument({"Rivers\x01", "", "", "", ""}, "s.css", "de", true);
  EXPECT_EQ(Count(bare, "//h:p"), 0) << "empty fields leave no line";
  EXPECT_EQ(Count(bare, "//h:h1[.='Rivers']"), 1) << "a control character is no XML";
}

}  // namespace

/* ---- the front matter of whole books --------------------------------- */

namespace {

using pubtest::Contains;
using pubtest::WriteFile;

/* The values of attribute attr of every element named tag in xml, in order. */
std::vector<std::string> Values(const std::string& xml, const std::string& tag,
                                const std::string& attr) {
  std::vector<std::string> out;
  std::regex element("<" + tag + "(?=[\\s/>])[^>]*>");
  std::regex value("\\b" + attr + "=\"([^\"]*)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), element), end; it != end; ++it) {
    std::smatch m;
    std::string e = it->str();
    if (std::regex_search(e, m, value)) out.push_back(m[1]);
  }
  return out;
}

/* The pixels and channels of an image as stb_image reads it; 0 when it does not. */
struct Pixels {
  int w = 0, h = 0, channels = 0;
};
Pixels ReadPixels(const std::string& data) {
  Pixels p;
  if (!stbi_info_from_memory(reinterpret_cast<const unsigned char*>(data.data()), int(data.size()),
                             &p.w, &p.h, &p.channels))
    p = {};
  return p;
}

bool HaveEbookMeta() { return system("ebook-meta --version >/dev/null 2>&1") == 0; }

/* What the bench's reading software takes for the cover of each book (one
   process each, in parallel): the image's bytes, "" when it finds none. */
std::vector<std::string> GetCovers(const std::vector<std::string>& books) {
  std::string cmd;
  for (const std::string& b : books)
    cmd += "ebook-meta '" + b + "' --get-cover='" + b + ".cover' >/dev/null 2>&1 & ";
  cmd += "wait";
  EXPECT_EQ(system(cmd.c_str()), 0);
  std::vector<std::string> covers;
  for (const std::string& b : books) {
    covers.push_back(pubtest::Exists(b + ".cover") ? pubtest::ReadFile(b + ".cover") : "");
    remove((b + ".cover").c_str());
  }
  return covers;
}

const char kPlain[] =
    "<html><body><h1>One</h1><p>Some text of the first chapter.</p></body></html>";

/* What a case's book is made of, and the cover and front matter it has. */
struct CoverCase {
  const char* name;
  std::string first;                                                 /* the first source's HTML */
  std::function<void(pub::Project*, const std::string& src)> change; /* the project */
  const char* cover; /* the cover image's name in the book, "" for none */
  Pixels pixels;     /* the cover image's size and channels */
  bool title_page;   /* a generated title page */
  const char* log;   /* a line the log holds, "" for none required */
};

class CoverBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SOURCE_DATE_EPOCH");
    WriteFile(src_ / "logo.png", imgtest::Png(120, 60, 3, imgtest::Noise(120, 60, 3)));
    WriteFile(src_ / "cover.jpg", imgtest::Jpeg(300, 420, imgtest::Photo));
    WriteFile(src_ / "photo.jpg", imgtest::Jpeg(900, 1400, imgtest::Photo));
    WriteFile(src_ / "wide.jpg", imgtest::Jpeg(1400, 900, imgtest::Photo));
    WriteFile(src_ / "front.png", imgtest::Png(800, 1200, 3, imgtest::Photo(800, 1200, 3)));
    WriteFile(src_ / "ch2.html", "<html><body><h1>Two</h1><p>More.</p></body></html>");
  }
  /* The project of case c: its first source, ch2.html, and c's changes. */
  pub::Project Project(const CoverCase& c, int index) {
    std::string first = WriteFile(src_ / ("first" + std::to_string(index) + ".html"), c.first);
    pub::Project p = pubtest::MakeProject(out_.path(), {first, src_ / "ch2.html"});
    p.build_target = 1;
    p.book_file_name = "book" + std::to_string(index);
    if (c.change) c.change(&p, src_.path());
    return p;
  }
  pubtest::ScratchDir src_, out_;
};

/* The cover each kind of book gets, with the EPUB's manifest, metadata,
   spine, landmarks and guide saying so; all of them pass epubcheck, and
   the reading software of the bench finds their covers. */
TEST_F(CoverBookTest, EveryKindOfBookGetsItsCover) {
  std::string long_title;
  while (long_title.size() < 200) long_title += "Rivers and their valleys ";
  long_title.resize(200);
  const std::string kTitlePage =
      "<html><body><h1>Test Book</h1><p>Ada Writer</p><p>Copyright \xC2\xA9 2024 Test House. All "
      "rights reserved.</p><p>ISBN 978-0-306-40615-7</p></body></html>";
  const CoverCase kCases[] = {
      {"CoverImage set",
       kPlain,
       [](pub::Project* p, const std::string& src) { p->cover_image = src + "/front.png"; },
       "front.jpg",
       {800, 1200, 3},
       true,
       ""},
      {"CoverImage shown by the sources",
       "<html><body><h1>One</h1><p><img src=\"logo.png\" alt=\"logo\"></p></body></html>",
       [](pub::Project* p, const std::string& src) { p->cover_image = src + "/logo.png"; },
       "logo.jpg",
       {120, 60, 3},
       true,
       ""},
      {"cover.jpg shown by the first document",
       "<html><body><p><img src=\"logo.png\" alt=\"\"></p><h1>One</h1>"
       "<p><img src=\"cover.jpg\" alt=\"\"></p></body></html>",
       nullptr,
       "cover.jpg",
       {300, 420, 3},
       true,
       ""},
      {"img whose class says cover",
       "<html><body><h1>One</h1><img class=\"book-cover\" src=\"logo.png\" alt=\"\"></body></html>",
       nullptr,
       "logo.jpg",
       {120, 60, 3},
       true,
       ""},
      {"large upright first picture, fitted to the 1100's screen",
       "<html><body><h1>One</h1><p><img src=\"photo.jpg\" alt=\"A river\"></p></body></html>",
       [](pub::Project* p, const std::string&) { p->build_target = 3; },
       "photo.jpg",
       {514, 800, 1},
       true,
       ""},
      {"wide first picture: drawn",
       "<html><body><h1>One</h1><p><img src=\"wide.jpg\" alt=\"\"></p></body></html>",
       nullptr,
       "cover.jpg",
       {1072, 1448, 3},
       true,
       ""},
      {"none: drawn for the 1200 in colour",
       kPlain,
       nullptr,
       "cover.jpg",
       {1072, 1448, 3},
       true,
       ""},
      {"none: drawn for the 1150 in grey",
       kPlain,
       [](pub::Project* p, const std::string&) { p->build_target = 2; },
       "cover.jpg",
       {758, 1024, 1},
       true,
       ""},
      {"none: drawn for the 1100 in grey",
       kPlain,
       [](pub::Project* p, const std::string&) { p->build_target = 3; },
       "cover.jpg",
       {600, 800, 1},
       true,
       ""},
      {"none, images not fitted: drawn at the full size",
       kPlain,
       [](pub::Project* p, const std::string&) { p->prescale_images = false; },
       "cover.jpg",
       {1600, 2400, 3},
       true,
       ""},
      {"none, ConvertToJPEG off: a PNG",
       kPlain,
       [](pub::Project* p, const std::string&) { p->convert_to_jpeg = false; },
       "cover.png",
       {1072, 1448, 3},
       true,
       ""},
      {"GenerateCover off and no image",
       kPlain,
       [](pub::Project* p, const std::string&) { p->generate_cover = false; },
       "",
       {},
       true,
       ""},
      {"GenerateCover off keeps a found cover",
       "<html><body><h1>One</h1><p><img src=\"cover.jpg\" alt=\"\"></p></body></html>",
       [](pub::Project* p, const std::string&) { p->generate_cover = false; },
       "cover.jpg",
       {300, 420, 3},
       true,
       ""},
      {"a 200-character title",
       kPlain,
       [long_title](pub::Project* p, const std::string&) { p->book_title = long_title; },
       "cover.jpg",
       {1072, 1448, 3},
       true,
       ""},
      {"a title in a script the typeface lacks",
       kPlain,
       [](pub::Project* p, const std::string&) {
         p->book_title = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9C\xAC";
       },
       "cover.jpg",
       {1072, 1448, 3},
       true,
       "the drawn cover shows 5 character(s) its typeface lacks"},
      {"a Greek title",
       kPlain,
       [](pub::Project* p, const std::string&) {
         p->book_title = "\xCE\x9F\xCE\xB4\xCF\x8C\xCF\x82";
       },
       "cover.jpg",
       {1072, 1448, 3},
       true,
       ""},
      {"the first source is a title page",
       kTitlePage,
       nullptr,
       "cover.jpg",
       {1072, 1448, 3},
       false,
       ""},
      {"a first source that says more is no title page",
       kTitlePage.substr(0, kTitlePage.size() - 14) + "<p>Chapter one begins.</p></body></html>",
       nullptr,
       "cover.jpg",
       {1072, 1448, 3},
       true,
       ""},
  };
  std::vector<std::string> books;
  for (size_t i = 0; i < std::size(kCases); i++) {
    const CoverCase& c = kCases[i];
    SCOPED_TRACE(c.name);
    pub::Project p = Project(c, int(i));
    pub::BuildLog log;
    ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log)));
    books.push_back(out_ / (p.book_file_name + ".epub"));
    std::map<std::string, std::string> m = pubtest::ZipMap(books.back());
    const std::string &opf = m["EPUB/package.opf"], &nav = m["EPUB/nav.xhtml"];
    bool cover = *c.cover != 0;
    /* the manifest: the image marked, and the metadata naming its id */
    std::vector<std::string> hrefs = Values(opf, "item", "href");
    std::smatch item;
    std::string cover_id;
    if (std::regex_search(
            opf, item,
            std::regex("<item id=\"([^\"]+)\" href=\"([^\"]+)\" media-type=\"[^\"]+\" "
                       "properties=\"cover-image\"/>"))) {
      cover_id = item[1];
      EXPECT_EQ(item[2].str(), c.cover);
    }
    EXPECT_EQ(!cover_id.empty(), cover) << opf;
    EXPECT_EQ(Values(opf, "meta name=\"cover\"", "content"),
              cover ? std::vector<std::string>{cover_id} : std::vector<std::string>{});
    EXPECT_EQ(std::count(hrefs.begin(), hrefs.end(), c.cover), cover ? 1 : 0) << "listed once";
    if (cover) {
      Pixels px = ReadPixels(m["EPUB/" + std::string(c.cover)]);
      EXPECT_EQ(px.w, c.pixels.w);
      EXPECT_EQ(px.h, c.pixels.h);
      EXPECT_EQ(px.channels, c.pixels.channels);
      EXPECT_TRUE(Contains(m["EPUB/cover.xhtml"], "xlink:href=\"" + std::string(c.cover) + "\""));
      EXPECT_TRUE(Contains(opf,
                           "<item id=\"cover\" href=\"cover.xhtml\" "
                           "media-type=\"application/xhtml+xml\" properties=\"svg\"/>"));
    }
    EXPECT_EQ(m.count("EPUB/cover.xhtml"), cover ? 1u : 0u);
    EXPECT_EQ(m.count("EPUB/titlepage.xhtml"), c.title_page ? 1u : 0u);
    /* the spine: the cover, the title page, the sources, the contents */
    std::vector<std::string> spine;
    if (cover) spine.push_back("cover");
    if (c.title_page) spine.push_back("titlepage");
    for (const char* rest : {"doc-1", "doc-2", "nav"}) spine.push_back(rest);
    EXPECT_EQ(Values(opf, "itemref", "idref"), spine);
    /* the landmarks and the guide lead to the same places */
    std::vector<std::string> marks, guide;
    if (cover) marks.push_back("cover"), guide.push_back("cover");
    if (c.title_page) marks.push_back("titlepage"), guide.push_back("title-page");
    marks.insert(marks.end(), {"toc", "bodymatter"});
    guide.insert(guide.end(), {"toc", "text"});
    EXPECT_EQ(Values(nav, "a", "epub:type"), marks);
    EXPECT_EQ(Values(opf, "reference", "type"), guide);
    if (c.title_page) {
      EXPECT_TRUE(Contains(m["EPUB/titlepage.xhtml"], "<h1>" + p.book_title));
    }
    if (*c.log) {
      EXPECT_TRUE(pubtest::LogHas(log, c.log)) << c.log;
    } else {
      EXPECT_FALSE(pubtest::LogHas(log, "the drawn cover")) << "nothing to say of the cover";
    }
  }
  if (pubtest::HaveEpubcheck()) {
    std::vector<std::string> reports = pubtest::Epubcheck(books);
    ASSERT_EQ(reports.size(), books.size());
    for (size_t i = 0; i < books.size(); i++)
      EXPECT_EQ(reports[i].substr(0, 3), "OK\n") << kCases[i].name << "\n" << reports[i];
  }
  if (HaveEbookMeta()) {
    /* given, marked by name, a large picture, drawn, and none */
    const size_t kAsked[] = {0, 2, 4, 6, 11};
    std::vector<std::string> asked;
    for (size_t i : kAsked) asked.push_back(books[i]);
    std::vector<std::string> found = GetCovers(asked);
    for (size_t k = 0; k < std::size(kAsked); k++)
      EXPECT_EQ(!found[k].empty(), *kCases[kAsked[k]].cover != 0) << kCases[kAsked[k]].name;
  }
}

/* An Open eBook package: the drawn cover at the full size, its page first
   in the spine, the guide naming the cover image and the title page; valid against the OEB 1.2 DTDs
   and epubcheck's OPF 2.0 mode, and its zip's cover found by the bench's reading software. A source
   named like the front matter keeps its name. */
TEST_F(CoverBookTest, OpenEbookPackagesHaveTheirCoverToo) {
  WriteFile(src_ / "cover.html", "<html><body><h1>Cover story</h1><p>text</p></body></html>");
  pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "cover.html", src_ / "ch2.html"});
  p.compress = true;
  pub::BuildLog log;
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log)));
  std::string opf = pubtest::ReadFile(out_ / "book.opf");
  EXPECT_EQ(Values(opf, "itemref", "idref"),
            (std::vector<std::string>{"cover", "titlepage", "doc-1", "doc-2"}));
  EXPECT_TRUE(Contains(opf,
                       "<item id=\"cover\" href=\"cover-2.html\" "
                       "media-type=\"text/x-oeb1-document\"/>"))
      << opf;
  EXPECT_TRUE(Contains(opf, "<item id=\"doc-1\" href=\"cover.html\""));
  EXPECT_TRUE(Contains(opf, "href=\"cover.jpg\" media-type=\"image/jpeg\"/>"));
  EXPECT_EQ(Values(opf, "reference", "type"),
            (std::vector<std::string>{"other.ms-coverimage-standard", "title-page", "text"}));
  EXPECT_EQ(Values(opf, "reference", "href"),
            (std::vector<std::string>{"cover.jpg", "titlepage.html", "cover.html"}));
  Pixels px = ReadPixels(pubtest::ReadFile(out_ / "cover.jpg"));
  EXPECT_EQ(px.w, pub::kCoverWidth);
  EXPECT_EQ(px.h, pub::kCoverHeight);
  EXPECT_EQ(px.channels, 3);
  EXPECT_TRUE(Contains(pubtest::ReadFile(out_ / "cover-2.html"), "src=\"cover.jpg\""));
  if (pubtest::HaveEpubcheck()) {
    pubtest::ScratchDir dtd;
    std::string catalog = pubtest::OebCatalog(dtd.path());
    ASSERT_FALSE(catalog.empty());
    EXPECT_EQ(pubtest::XmllintValid(
                  catalog, {out_ / "book.opf", out_ / "cover-2.html", out_ / "titlepage.html"}),
              "");
    std::vector<std::string> reports = pubtest::Epubcheck({out_ / "book.opf"}, "--mode opf -v 2.0");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
  }
  if (HaveEbookMeta()) {
    std::vector<std::string> found = GetCovers({out_ / "book.zip"});
    EXPECT_TRUE(found[0] == pubtest::ReadFile(out_ / "cover.jpg")) << "the image, not a page";
  }
}

}  // namespace
