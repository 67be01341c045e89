/*
** Large content documents split into parts: at headings, else at block
** boundaries, wrappers repeated, every link still reaching its fragment,
** the navigation pointing at the parts, and epubcheck content.
*/
#include "publisher/write/split.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <set>

#include "publisher/support/paths.h"
#include "publisher/support/xml.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"
#include "publisher/write/toc.h"

namespace {

using pubtest::Contains;
using pubtest::WriteFile;

/* What a document holds: its ids, and each href (of a, and of the NCX's
   content src) in document order. */
struct Parsed {
  std::set<std::string> ids;
  std::vector<std::string> hrefs;
  bool ok = false;
};

Parsed Parse(const std::string& xml) {
  Parsed out;
  pub::XmlDoc doc = pub::ReadXml(xml);
  if (!doc) return out;
  out.ok = true;
  std::vector<xmlNodePtr> stack = {xmlDocGetRootElement(doc.get())};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    for (xmlNodePtr c = n->last; c; c = c->prev)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    for (const char* attr : {"id", "href", "src"}) {
      if (!xmlHasNsProp(n, BAD_CAST attr, nullptr)) continue;
      std::string s = pub::Attr(n, attr);
      if (attr[0] == 'i')
        out.ids.insert(s);
      else if (xmlStrEqual(n->name, BAD_CAST "a") || xmlStrEqual(n->name, BAD_CAST "content"))
        out.hrefs.push_back(s);
    }
  }
  return out;
}

/* The file an href written in file from names, and its fragment. */
std::pair<std::string, std::string> Resolve(const std::string& from, const std::string& href) {
  size_t hash = href.find('#');
  std::string path = href.substr(0, hash),
              frag = hash == std::string::npos ? "" : href.substr(hash + 1);
  if (path.empty()) return {from, frag};
  std::string dir = pub::DirName(from) == "." ? "" : pub::DirName(from) + "/";
  while (path.compare(0, 3, "../") == 0) {
    path = path.substr(3);
    dir = pub::DirName(dir.substr(0, dir.size() - 1));
    dir = dir == "." ? "" : dir + "/";
  }
  return {dir + path, frag};
}

/* Every internal link of every XHTML document and of the NCX in the book
   reaches a file of the book and, with a fragment, an element with that id
   in it; "" when all do, else the broken links. */
std::string BrokenLinks(const std::map<std::string, std::string>& zip) {
  std::map<std::string, Parsed> docs;
  for (const auto& [name, data] : zip)
    if (Contains(name, ".xhtml") || Contains(name, ".ncx")) docs[name] = Parse(data);
  std::string broken;
  for (const auto& [name, d] : docs) {
    if (!d.ok) broken += name + " does not parse\n";
    for (const std::string& href : d.hrefs) {
      if (Contains(href, "://") || href.compare(0, 7, "mailto:") == 0) continue;
      auto [file, frag] = Resolve(name, href);
      auto target = docs.find(file);
      if (target == docs.end() || (!frag.empty() && !target->second.ids.count(frag)))
        broken += name + ": " + href + "\n";
    }
  }
  return broken;
}

/* The content documents of the spine, in reading order. */
std::vector<std::string> Spine(const std::string& opf) {
  std::map<std::string, std::string> items;
  std::vector<std::string> spine;
  pub::XmlDoc doc = pub::ReadXml(opf);
  if (!doc) return spine;
  for (xmlNodePtr s = xmlDocGetRootElement(doc.get())->children; s; s = s->next)
    for (xmlNodePtr c = s->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      auto prop = [&](const char* name) { return pub::Attr(c, name); };
      if (xmlStrEqual(c->name, BAD_CAST "item")) items[prop("id")] = prop("href");
      if (xmlStrEqual(c->name, BAD_CAST "itemref") && prop("linear") != "no")
        spine.push_back(items[prop("idref")]);
    }
  return spine;
}

std::string Filler(int n, int bytes) {
  std::string p;
  while (int(p.size()) < bytes) p += "Paragraph " + std::to_string(n) + " of the long text. ";
  return p;
}

/* A 2 MB source with 40 sections under h2 headings, all in one wrapper,
   with links forward and back inside it and from two other chapters into
   its later sections; a 1 MB source without headings, whose anchor near
   its end another chapter links to. */
class SplitBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string big =
        "<html><head><title>Big</title></head><body><div id=\"wrap\" class=\"w\">"
        "<h1>The Long Chapter</h1><p>Jump to <a href=\"#s39\">the end</a>.</p>";
    for (int s = 0; s < 40; s++) {
      big += "<h2 id=\"s" + std::to_string(s) + "\">Section " + std::to_string(s) + "</h2>";
      for (int k = 0; k < 10; k++)
        big += "<p id=\"p" + std::to_string(s * 10 + k) + "\">" + Filler(s * 10 + k, 5000) + "</p>";
      big +=
          "<p>Back to <a href=\"#s0\">the first</a> or <a href=\"big.html#p5\">a "
          "paragraph</a>.</p>";
    }
    big += "</div></body></html>";
    WriteFile(src_ / "big.html", big);
    std::string plain = "<html><body>";
    for (int k = 0; k < 200; k++)
      plain += "<p" + std::string(k == 190 ? " id=\"late\"" : "") + ">" + Filler(1000 + k, 5000) +
               "</p>\n";
    plain += "</body></html>";
    WriteFile(src_ / "text/plain.html", plain);
    WriteFile(src_ / "ch1.html",
              "<h1>One</h1><p>See <a href=\"big.html#s30\">section 30</a>, <a "
              "href=\"big.html#p395\">the last paragraph</a>, <a href=\"big.html\">the start</a> "
              "and <a href=\"text/plain.html#late\">late text</a>.</p>");
    WriteFile(src_ / "ch3.html",
              "<h1>Three</h1><p>Back to <a href=\"big.html#s12\">section 12</a>.</p>");
  }
  std::map<std::string, std::string> Build(const std::string& name) {
    pub::Project p = pubtest::MakeProject(
        out_.path(),
        {src_ / "ch1.html", src_ / "big.html", src_ / "text/plain.html", src_ / "ch3.html"});
    p.book_file_name = name;
    std::string error;
    EXPECT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
    return pubtest::ZipMap(out_ / (name + ".epub"));
  }
  pubtest::ScratchDir src_, out_;
  pub::BuildLog log_;
};

TEST_F(SplitBookTest, PartsInSpineLinksReachTheirFragments) {
  std::map<std::string, std::string> zip = Build("split");
  std::vector<std::string> spine = Spine(zip["EPUB/package.opf"]);
  ASSERT_GE(spine.size(), 2u + 4u + 7u + 3u) << "2 MB makes 8 parts or more, 1 MB 4 or more";
  EXPECT_EQ(spine[0], "cover.xhtml");
  EXPECT_EQ(spine[1], "titlepage.xhtml");
  EXPECT_EQ(spine[2], "ch1.xhtml");
  EXPECT_EQ(spine[3], "big.xhtml") << "the first part keeps the name";
  EXPECT_EQ(spine[4], "big-part2.xhtml");
  EXPECT_EQ(spine.back(), "ch3.xhtml");
  size_t big_parts = 0, plain_parts = 0;
  std::string text;
  for (const std::string& doc : spine) {
    const std::string& x = zip["EPUB/" + doc];
    EXPECT_LE(x.size(), pub::kMaxDocBytes) << doc;
    big_parts += doc.compare(0, 3, "big") == 0;
    plain_parts += doc.compare(0, 5, "plain") == 0;
    if (doc.compare(0, 3, "big") == 0 && doc != "big.xhtml") {
      EXPECT_TRUE(Contains(x, "<div class=\"w\">")) << doc << ": the wrapper, without its id";
      EXPECT_FALSE(Contains(x, "id=\"wrap\"")) << doc;
      EXPECT_TRUE(Contains(x, "<title>The Long Chapter</title>")) << doc;
    }
    text += x;
  }
  EXPECT_GE(big_parts, 8u);
  EXPECT_GE(plain_parts, 4u);
  /* parts start at headings: each later part of the big one opens with one */
  for (const std::string& doc : spine)
    if (doc.compare(0, 9, "big-part") == 0) {
      EXPECT_TRUE(Contains(zip["EPUB/" + doc], "<div class=\"w\"><h2 id=\"s")) << doc;
    }
  /* every paragraph once, in order */
  size_t at = 0;
  for (int k = 0; k < 1200; k++) {
    if (k == 400) k = 1000;
    std::string p = ">Paragraph " + std::to_string(k) + " of";
    size_t next = text.find(p, at);
    ASSERT_NE(next, std::string::npos) << p;
    EXPECT_EQ(text.find(p, next + 1), std::string::npos) << p;
    at = next;
  }
  EXPECT_EQ(BrokenLinks(zip), "");
  /* the links into later parts name those parts */
  Parsed ch1 = Parse(zip["EPUB/ch1.xhtml"]);
  for (const std::string& h : ch1.hrefs) EXPECT_FALSE(Contains(h, "big.xhtml#")) << h;
  EXPECT_TRUE(Contains(zip["EPUB/ch1.xhtml"], "href=\"big.xhtml\"")) << "no fragment: the start";
  EXPECT_TRUE(Contains(zip["EPUB/ch1.xhtml"], "href=\"plain-part"));
  EXPECT_TRUE(Contains(zip["EPUB/ch3.xhtml"], "href=\"big-part"));
  /* the navigation lists every section in its part, and no headingless part */
  Parsed nav = Parse(zip["EPUB/nav.xhtml"]);
  std::set<std::string> files;
  for (const std::string& h : nav.hrefs) files.insert(Resolve("EPUB/nav.xhtml", h).first);
  for (const std::string& doc : spine)
    if (doc.compare(0, 9, "big-part") == 0) {
      EXPECT_TRUE(files.count("EPUB/" + doc)) << doc;
    }
  EXPECT_FALSE(files.count("EPUB/plain-part2.xhtml"));
  EXPECT_TRUE(files.count("EPUB/plain.xhtml"));
  EXPECT_EQ(Parse(zip["EPUB/nav.xhtml"]).hrefs.size() + 1,
            Parse(zip["EPUB/toc.ncx"]).hrefs.size() + 5)
      << "the NCX has the same entries (the nav adds four landmarks, less its own contents link)";
  EXPECT_TRUE(pubtest::LogHas(log_, "is split into"));
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  std::vector<std::string> reports = pubtest::Epubcheck({out_ / "split.epub"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
}

/* SplitLargeDocuments on converted documents: the cuts, the wrappers,
   the ids and the links, with a small limit. */
TEST(SplitTest, CutsAtHeadingsElseBlocks) {
  auto page = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\">"
           "<head><title>T</title></head><body id=\"top\">" +
           body + "</body></html>\n";
  };
  std::string para(250, 'x'), block(400, 'z');
  std::string sections;
  for (int s = 0; s < 6; s++)
    sections += "<section id=\"s" + std::to_string(s) + "\" epub:type=\"chapter\"><h2 id=\"h" +
                std::to_string(s) + "\">H</h2><p>" + para + "</p><p>" + para + "</p></section>";
  const struct {
    const char* name;
    std::string body;
    size_t parts;
    const char* in_last; /* what the last part holds */
  } kCases[] = {
      {"sections in a wrapper",
       "<div id=\"w\" class=\"c\"><p>intro</p>" + sections +
           "<p><a href=\"#h5\">last</a> <a href=\"#top\">top</a></p></div>",
       6, "<div class=\"c\"><section id=\"s5\" epub:type=\"chapter\">"},
      {"blocks, no headings",
       "<p id=\"a\">" + block + "</p><p>" + block + "</p><p>" + block + "</p><p>" + block +
           "</p><p><a href=\"#a\">a</a></p>",
       4, "<a href=\"x.xhtml#a\">"},
      {"one block too large", "<pre>" + std::string(3000, 'y') + "</pre>", 1, "<pre>"},
      {"small enough", "<p>" + para + "</p>", 1, "<p>"},
  };
  for (const auto& c : kCases) {
    pub::Project p;
    pub::Book book;
    book.project = &p;
    book.docs.resize(2);
    book.docs[0].out_name = "a/x.xhtml";
    book.docs[0].headings = {{2, "H", "h0"}, {2, "H", "h5"}};
    book.docs[1].out_name = "y.xhtml";
    book.docs[1].targets = {{0, "h5"}};
    book.docs[0].file = std::make_shared<const pub::SourceFile>(pub::SourceFile{"", "/src/x.html"});
    book.docs[1].file = std::make_shared<const pub::SourceFile>(pub::SourceFile{"", "/src/y.html"});
    book.doc_index = {{"/src/x.html", 0}, {"/src/y.html", 1}};
    std::vector<std::string> xhtml = {
        page(c.body),
        page("<p><a href=\"a/x.xhtml" + std::string(c.parts == 6 ? "#h5" : "") + "\">in</a></p>")};
    std::vector<pub::DocPart> parts =
        pub::SplitLargeDocuments(book, xhtml, &book.naming.claims, nullptr, 1000);
    ASSERT_EQ(book.docs.size(), 2u) << "the split only reads the book";
    for (size_t k = 0; k < parts.size(); k++) {
      EXPECT_EQ(parts[k].doc, k < c.parts ? 0 : 1) << c.name << k;
      EXPECT_EQ(parts[k].part, k < c.parts ? int(k) : 0) << c.name << k;
    }
    pub::SplitDocs split = pub::TakeParts(std::move(book.docs), std::move(parts));
    pub::ReplaceDocs(&book, std::move(split.docs));
    xhtml = std::move(split.xhtml);
    ASSERT_EQ(xhtml.size(), c.parts + 1) << c.name;
    ASSERT_EQ(book.docs.size(), c.parts + 1) << c.name;
    EXPECT_EQ(book.docs[0].out_name, "a/x.xhtml") << c.name;
    EXPECT_EQ(book.doc_index,
              (std::map<std::string, int>{{"/src/x.html", 0}, {"/src/y.html", int(c.parts)}}))
        << c.name << ": the index follows the documents";
    for (size_t k = 0; k < c.parts; k++) {
      if (k > 0) {
        EXPECT_EQ(book.docs[k].out_name, "a/x-part" + std::to_string(k + 1) + ".xhtml") << c.name;
        EXPECT_FALSE(Contains(xhtml[k], "id=\"top\"")) << c.name << k;
        EXPECT_FALSE(Contains(xhtml[k], "id=\"w\"")) << c.name << k;
      }
      EXPECT_EQ(book.docs[k].part, int(k)) << c.name;
      if (c.parts > 1) {
        EXPECT_LE(xhtml[k].size(), 1000u) << c.name << k;
      }
      EXPECT_TRUE(Parse(xhtml[k]).ok) << c.name << k << xhtml[k];
    }
    EXPECT_TRUE(Contains(xhtml[c.parts - 1], c.in_last)) << c.name << "\n" << xhtml[c.parts - 1];
    std::map<std::string, std::string> zip;
    for (size_t k = 0; k < xhtml.size(); k++) zip[book.docs[k].out_name] = xhtml[k];
    EXPECT_EQ(BrokenLinks(zip), "") << c.name;
    if (c.parts == 6) {
      EXPECT_TRUE(Contains(xhtml[6], "href=\"a/x-part6.xhtml#h5\"")) << xhtml[6];
      EXPECT_TRUE(Contains(xhtml[5], "href=\"#h5\"")) << "same part: left alone";
      EXPECT_TRUE(Contains(xhtml[5], "href=\"x.xhtml#top\""));
      EXPECT_EQ(book.docs[5].headings.size(), 1u);
      EXPECT_EQ(book.docs[5].headings[0].id, "h5");
      EXPECT_EQ(book.docs[0].headings.size(), 1u);
    }
  }
}

/* Where real documents were cut badly: a heading opening a wrapper after a
   few bytes of other content (the cut fell before it, leaving those bytes
   as a part), and one huge pre after its heading, between white space
   (an empty part, the heading alone, the pre, an empty part). At the
   reading systems' limit: no part but the last has less than 4 KB of
   content, none holds a heading alone. */
TEST(SplitTest, NoPartLeftNearlyEmpty) {
  auto page = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>" +
           body + "</body></html>\n";
  };
  std::string paras;
  for (int i = 0; i < 450; i++) paras += "<p>" + std::string(1000, 'w') + "</p>\n";
  const struct {
    const char* name;
    std::string body;
    size_t parts;
  } kCases[] = {
      {"wrapped heading",
       "<p class=\"nav\">" + std::string(200, 'n') +
           "</p>\n<div class=\"chapter\"><div class=\"titlepage\"><h1 id=\"t\">Title</h1></div>\n" +
           paras + "</div>\n",
       2},
      {"huge pre", "\n<h1 id=\"t\">Big</h1>\n<pre>" + std::string(300000, 'y') + "</pre>\n", 1},
  };
  for (const auto& c : kCases) {
    pub::Project p;
    pub::Book book;
    book.project = &p;
    book.docs.resize(1);
    book.docs[0].out_name = "x.xhtml";
    book.docs[0].headings = {{1, "Title", "t"}};
    std::vector<pub::DocPart> parts =
        pub::SplitLargeDocuments(book, {page(c.body)}, &book.naming.claims, nullptr);
    ASSERT_EQ(parts.size(), c.parts) << c.name;
    EXPECT_TRUE(Contains(parts[0].xhtml, "<h1 id=\"t\">")) << c.name;
    EXPECT_EQ(parts[0].headings.size(), 1u) << c.name;
    for (size_t k = 0; k < parts.size(); k++) {
      size_t body = parts[k].xhtml.find("<body>"), end = parts[k].xhtml.find("</body>");
      ASSERT_NE(end, std::string::npos);
      if (k + 1 < parts.size()) {
        EXPECT_GE(end - body, 4096u) << c.name << k;
      }
      if (c.parts > 1) {
        EXPECT_LE(parts[k].xhtml.size(), pub::kMaxDocBytes) << c.name << k;
      }
      EXPECT_TRUE(Parse(parts[k].xhtml).ok) << c.name << k;
    }
  }
}

/* A later part without headings has no entry of its own. */
TEST(SplitTest, HeadinglessPartsLeftOutOfTheContents) {
  pub::Project p;
  pub::Book book;
  book.project = &p;
  book.docs.resize(3);
  book.docs[0].out_name = "x.xhtml";
  book.docs[0].title = "X";
  book.docs[1].out_name = "x-part2.xhtml";
  book.docs[1].part = 1;
  book.docs[2].out_name = "x-part3.xhtml";
  book.docs[2].part = 2;
  book.docs[2].headings = {{2, "Late", "l"}};
  std::vector<pub::NavEntry> toc = pub::TableOfContents(book);
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[0].href, "x.xhtml");
  EXPECT_EQ(toc[1].href, "x-part3.xhtml#l");
}

/* A document nested 120 wrappers deep is measured once, each element
   visited once rather than once per wrapper above it, and splits into the
   same parts as when every wrapper was measured on its own (the sizes
   below are those parts). Text, attributes and comments that escaping
   lengthens, empty elements and links weigh in the sizes. */
TEST(SplitTest, DeepDocumentMeasuredOnce) {
  const char* const kWrap[] = {"div", "section", "blockquote", "aside"};
  std::string body;
  const int kDepth = 120;
  for (int d = 0; d < kDepth; d++) {
    body +=
        std::string("<") + kWrap[d % 4] + " class=\"l" + std::to_string(d) + " &amp; &quot;q\">";
    body +=
        "<h2 id=\"d" + std::to_string(d) + "\">Level " + std::to_string(d) + " &amp; \xc3\xa9</h2>";
    body += "<p>Text &lt;" + std::to_string(d) +
            "&gt; <a href=\"#d0\">top</a><br/><span class=\"e\"></span></p>";
    body +=
        "<!-- level " + std::to_string(d) + " --><ul><li>one</li><li>two \xe2\x80\x94</li></ul>";
  }
  for (int d = kDepth - 1; d >= 0; d--) body += std::string("</") + kWrap[d % 4] + ">";
  std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>" +
      body + "</body></html>\n";
  size_t elements = 0;
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1))
    if (page[at + 1] != '/' && page[at + 1] != '!' && page[at + 1] != '?') elements++;
  pub::Project p;
  pub::Book book;
  book.project = &p;
  book.docs.resize(1);
  book.docs[0].out_name = "deep.xhtml";
  std::vector<std::string> xhtml = {page};
  std::vector<pub::DocPart> parts =
      pub::SplitLargeDocuments(book, xhtml, &book.naming.claims, nullptr, 4000);
  xhtml = pub::TakeParts(std::move(book.docs), std::move(parts)).xhtml;
  EXPECT_LE(pub::LastSplitMeasureVisits(), elements);
  std::vector<size_t> sizes;
  for (const std::string& part : xhtml) {
    EXPECT_TRUE(Parse(part).ok);
    sizes.push_back(part.size());
  }
  /* deep down the wrappers' own tags fill a part: a heading takes the
     block after it along rather than stand alone */
  const std::vector<size_t> kBefore = {
      3466, 3583, 3730, 3793, 3766, 3871, 3715, 3889, 3847, 3774, 3856, 3948, 3820, 3865, 3916,
      3957, 3957, 3946, 3967, 3997, 4018, 3962, 4094, 4003, 4131, 4040, 4176, 4085, 4227, 4136,
      4268, 4177, 4305, 4214, 4350, 4259, 4401, 4310, 4442, 4351, 4479, 4388, 4524, 4433, 4575,
      4484, 4616, 4525, 4658, 4563, 4704, 4609, 4756, 4661, 4798, 4703, 8082};
  EXPECT_EQ(sizes, kBefore);
}

}  // namespace

/* Three large sources that all split and link into each other's later
   parts, from their own later parts, by headings and by paragraphs, and
   a small chapter linking into all three: every link reaches its
   fragment in the part that holds it, no link into a later part names a
   first part, the navigation and the NCX list every heading once in
   reading order at the part holding it, and the book passes epubcheck. */
TEST(SplitCrossTest, SplitDocumentsLinkIntoEachOthersParts) {
  pubtest::ScratchDir src, out;
  const char* const kNames[] = {"a", "b", "c"};
  const int kSections = 12;
  std::vector<std::string> files = {src / "intro.html"};
  std::string intro = "<h1>Intro</h1><p>";
  for (int d = 0; d < 3; d++) {
    std::string n = kNames[d], other = kNames[(d + 1) % 3], third = kNames[(d + 2) % 3];
    std::string html = "<html><head><title>" + n + "</title></head><body><h1 id=\"" + n +
                       "top\">Book " + n + "</h1>";
    for (int s = 0; s < kSections; s++) {
      std::string id = n + std::to_string(s);
      html += "<section><h2 id=\"" + id + "\">Section " + id + "</h2>";
      for (int k = 0; k < 10; k++)
        html += "<p id=\"" + id + "p" + std::to_string(k) + "\">" +
                Filler(d * 1000 + s * 10 + k, 5000) + "</p>";
      html += "<p>See <a href=\"" + other + ".html#" + other + std::to_string(kSections - 1 - s) +
              "\">that section</a>, <a href=\"" + third + ".html#" + third + std::to_string(s) +
              "p7\">that paragraph</a>, <a href=\"" + other +
              ".html\">its start</a> and <a href=\"#" + n + std::to_string((s + 5) % kSections) +
              "\">here</a>.</p></section>";
    }
    WriteFile(src / (n + ".html"), html + "</body></html>");
    files.push_back(src / (n + ".html"));
    intro += "<a href=\"" + n + ".html#" + n + "9p3\">" + n + "</a> ";
  }
  WriteFile(src / "intro.html", intro + "</p>");
  pub::Project p = pubtest::MakeProject(out.path(), files);
  p.book_file_name = "cross";
  pub::BuildLog log;
  ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log)));
  std::map<std::string, std::string> zip = pubtest::ZipMap(out / "cross.epub");
  std::vector<std::string> spine = Spine(zip["EPUB/package.opf"]);
  EXPECT_EQ(BrokenLinks(zip), "");
  /* which part holds each id, and the reading order of the headings */
  std::map<std::string, std::string> holder;
  std::map<std::string, int> parts;
  for (const std::string& doc : spine) {
    EXPECT_LE(zip["EPUB/" + doc].size(), pub::kMaxDocBytes) << doc;
    parts[doc.substr(0, 1)]++;
    for (const std::string& id : Parse(zip["EPUB/" + doc]).ids) holder[id] = doc;
  }
  for (const char* n : kNames) EXPECT_GE(parts[n], 3) << n << ": 600 KB makes 3 parts or more";
  /* a link by fragment names the part that holds the fragment */
  for (const std::string& doc : spine)
    for (const std::string& href : Parse(zip["EPUB/" + doc]).hrefs) {
      auto [file, frag] = Resolve("EPUB/" + doc, href);
      if (!frag.empty()) {
        EXPECT_EQ(file, "EPUB/" + holder[frag]) << doc << ": " << href;
      }
    }
  /* the navigation: each heading once, in reading order, at its part */
  std::vector<std::string> expected;
  for (const char* n : kNames) {
    expected.push_back(std::string(n) + "top");
    for (int s = 0; s < kSections; s++) expected.push_back(n + std::to_string(s));
  }
  for (const char* name : {"EPUB/nav.xhtml", "EPUB/toc.ncx"}) {
    std::vector<std::string> frags;
    for (const std::string& h : Parse(zip[name]).hrefs) {
      auto [file, frag] = Resolve(name, h);
      if (frag.empty() || frag == "toc" || file.find("/intro") != std::string::npos) continue;
      EXPECT_EQ(file, "EPUB/" + holder[frag]) << name << ": " << h;
      frags.push_back(frag);
    }
    EXPECT_EQ(frags, expected) << name;
  }
  int noted = 0;
  for (const std::string& l : log.lines) noted += Contains(l, "is split into");
  EXPECT_EQ(noted, 3);
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  std::vector<std::string> reports = pubtest::Epubcheck({out / "cross.epub"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
}
