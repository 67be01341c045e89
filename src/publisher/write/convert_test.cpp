/*
** Tests of the conversion through both writers: old or broken HTML becomes
** well-formed, valid documents, and what is left out is logged.
*/
#include "publisher/write/convert.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "publisher/intake/load.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"

namespace {

using pubtest::Contains;
using pubtest::ReadFile;
using pubtest::WriteFile;

/* Broken and old HTML through both writers: each result must parse as XML,
   keep its text, and hold none of the markup the target does not allow. */
class HtmlCleanupTest : public ::testing::Test {
 protected:
  /* The content document written for source html, for EPUB or OEB. */
  std::string Convert(const std::string& html, bool oeb) {
    WriteFile(src_ / "doc.html", html);
    pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "doc.html"});
    std::string error;
    log_ = {};
    if (oeb) {
      /* a rebuild beside an earlier package names its files anew */
      out_.Empty();
      EXPECT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
      return ReadFile(out_ / "doc.html");
    }
    EXPECT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
    return pubtest::ZipMap(out_ / "book.epub")["EPUB/doc.xhtml"];
  }
  pubtest::ScratchDir src_, out_;
  pub::BuildLog log_;
};

/* Broken and old HTML, what must survive and what each writer makes of it. */
struct Case {
  const char* html;
  const char* text; /* must survive */
  const char* epub; /* must appear in the EPUB document ("" for none) */
  const char* oeb;  /* must appear in the OEB document */
} const kCleanups[] = {
    /* the anchors of elements the book leaves out move to what takes their
       place: the body for the body and html, else the next element written */
    {"<body id=\"top\"><p>x</p><p><a href=\"#top\">up</a></p>", "up", "<body id=\"top\">",
     "<body id=\"top\">"},
    {"<html id=\"h\"><body><p>x <a href=\"#h\">h</a>", "x", "<body id=\"h\">", "<body id=\"h\">"},
    {"<form id=\"f\"><p>in form</p></form><p><a href=\"#f\">f</a></p>", "in form",
     "<p id=\"f\">in form</p>", "<p id=\"f\">in form</p>"},
    {"<p>a<script id=\"s\">x</script>b</p><p>c <a href=\"#s\">s</a></p>", "c", "<p id=\"s\">c <a",
     "<p id=\"s\">c <a"},
    {"<p>x <a href=\"#e\">e</a></p><input id=\"e\">", "x", "<div id=\"e\"", "<div id=\"e\""},
    /* a text area's text stays, as text with its line breaks */
    {"<form><p><textarea name=t rows=2>Edit\nthis &amp; that</textarea><input type=reset></p>"
     "</form>",
     "Edit", "<p><span style=\"white-space: pre-wrap;\">Edit\nthis &amp; that</span></p>",
     "<p><span style=\"white-space: pre;\">Edit\nthis &amp; that</span></p>"},
    {"<ul><li>a</li><textarea>\n</textarea></ul>", "a", "<ul><li>a</li></ul>",
     "<ul><li>a</li></ul>"},
    {"<P>one<P>two", "two", "<p>one</p><p>two</p>", "<p>one</p><p>two</p>"},
    {"<B><I>x</B>y</I>", "y", "<b><i>x</i></b><i>y</i>", "<b><i>x</i></b>"},
    {"AT&T & co &copy", "AT&amp;T &amp; co \xC2\xA9", "", ""},
    {"loose text<p>para", "loose", "<body>loose text<p>", "<body><p>loose text</p><p>para</p>"},
    {"<ul><li>a<p>b</ul>", "b", "<ul><li>a<p>b</p></li></ul>", "<ul><li>a<p>b</p></li></ul>"},
    {"<ul>stray<li>a</ul>", "stray", "<ul><li>stray</li><li>a</li></ul>", "<ul><li>stray</li>"},
    {"<li>orphan", "orphan", "<div class=\"li\">orphan</div>", "<div class=\"li\">orphan</div>"},
    {"<span><p>block in span</p></span>", "block", "<div class=\"span\"><p>block in span</p></div>",
     ""},
    {"<p><table><tr><td>t</table>", "t", "<div class=\"p\"><table><tbody><tr><td>t</td>",
     "<div class=\"p\"><table>"},
    {"<font size=7 color=\"#ff0000\"><p>big</p></font>", "big",
     "<div class=\"font\" style=\"font-size: 3em; color: #ff0000;\"><p>big</p></div>", ""},
    {"<s>gone</s><strike>too</strike>", "gone", "<span class=\"strike\">gone</span>",
     "<span class=\"strike\">too</span>"},
    {"<blockquote>quote</blockquote>", "quote", "<blockquote>quote</blockquote>",
     "<blockquote><p>quote</p></blockquote>"},
    {"<pre>a<img src=x.png alt=pic><sub>2</sub></pre>", "2", "<pre>a", "<pre>apic2</pre>"},
    {"<tt>mono</tt><big>large</big><acronym>NASA</acronym>", "NASA",
     "<span class=\"tt\">mono</span>",
     "<tt class=\"tt\">mono</tt><big class=\"big\">large</big><acronym>NASA</acronym>"},
    {"<form>name <input> <b>bold</b></form>", "bold", "name  <b>bold</b>", ""},
    {"<p>ctl\x01\x0b char</p>", " char", "<p>ctl", "<p>ctl"},
    {"<ol type=a start=3><li value=5>x</ol>", "x",
     "<ol start=\"3\" style=\"list-style-type: lower-alpha;\"><li value=\"5\">x</li></ol>",
     "<ol style=\"list-style-type: lower-alpha;\"><li>x</li></ol>"},
    {"<p id=\"dup\">a</p><p id=\"dup\">b</p><a href=\"#dup\">l</a>", "b",
     "<p id=\"dup\">a</p><p>b</p>", "<p id=\"dup\">a</p><p>b</p>"},
    {"<a href=\"data:text/html,x\">data</a><a href=\"file:///etc/passwd\">file</a>", "file",
     "<body>datafile</body>", "<body><p>datafile</p></body>"},
    {"<table><tbody><tr><td>b</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>", "f", "",
     "<table><tfoot><tr><td>f</td></tr></tfoot><tbody>"},
    {"<ul></ul><table></table><p>kept</p>", "kept", "<ul/>", "<body><p>kept</p></body>"},
    {"<p>a<spacer type=horizontal size=9> after spacer</p>", "after spacer", "", ""},
    {"<nextid n=z1><p>after nextid</p>", "after nextid", "", ""},
    /* EPUB moves a leading dd and a trailing dt out of the list; the OEB
       DTD wants an item in every list and gets an empty partner */
    {"<dl>stray<dt>t<dd>d</dl><dl><dd>lead</dl><dl><dt>last</dl>", "lead",
     "<body><div>stray</div><dl><dt>t</dt><dd>d</dd></dl><div class=\"dd\">lead</div>"
     "<div class=\"dt\">last</div></body>",
     "<dl><dt/><dd>stray</dd>"},
    {"<dl id=\"d\"><dd>lead</dd><dt>t</dt><dd>d</dd><dt>end</dt></dl><a href=\"#d\">l</a>", "end",
     "<div class=\"dd\">lead</div><dl id=\"d\"><dt>t</dt><dd>d</dd></dl><div "
     "class=\"dt\">end</div>",
     "<dl id=\"d\"><dt/><dd>lead</dd><dt>t</dt><dd>d</dd><dt>end</dt><dd/></dl>"},
    /* empty paragraphs (a stray </p> makes one) are left out unless linked */
    {"<p>a</p><p></p><p> </p><p><div>x</div></p><p id=\"k\"></p><a href=\"#k\">l</a>", "x",
     "<p>a</p><div>x</div><p id=\"k\"/>", "<p>a</p><div>x</div><p id=\"k\"/>"},
    /* HTML5 structure is kept in EPUB, a div with a class in OEB */
    {"<section><h2>s</h2><article><p>a</p></article><aside>n</aside></section>", "n",
     "<section><h2 id=\"h-1\">s</h2><article><p>a</p></article><aside>n</aside></section>",
     "<div class=\"section\"><h2 id=\"h-1\">s</h2><div class=\"article\"><p>a</p></div>"},
    {"<figure><p>pic</p><figcaption>cap</figcaption></figure>", "cap",
     "<figure><p>pic</p><figcaption>cap</figcaption></figure>",
     "<div class=\"figure\"><p>pic</p><div class=\"figcaption\">cap</div></div>"},
    {"<figcaption>loose</figcaption><figure><figcaption>1</figcaption><p>a</p>"
     "<figcaption>mid</figcaption><p>b</p><figcaption>2</figcaption></figure>",
     "mid",
     "<div class=\"figcaption\">loose</div><figure><figcaption>1</figcaption><p>a</p>"
     "<div class=\"figcaption\">mid</div><p>b</p><div class=\"figcaption\">2</div></figure>",
     "<div class=\"figcaption\">loose</div>"},
    {"<details><p>body</p><summary>sum</summary></details><details><p>no summary</p></details>"
     "<summary>alone</summary><details><summary><p>block</p></summary>t</details>",
     "alone",
     "<details><summary>sum</summary><p>body</p></details><div class=\"details\"><p>no "
     "summary</p></div><div class=\"summary\">alone</div><div class=\"details\"><div "
     "class=\"summary\"><p>block</p></div>t</div>",
     "<div class=\"details\"><p>body</p><div class=\"summary\">sum</div></div>"},
    {"<header><p>h</p><header>in</header><footer>f</footer></header><footer><header>x</header>"
     "</footer>",
     "in",
     "<header><p>h</p><div class=\"header\">in</div><div class=\"footer\">f</div></header>"
     "<footer><div class=\"header\">x</div></footer>",
     "<div class=\"header\"><p>h</p><div class=\"header\">in</div>"},
    {"<main><p>m</p></main><main>two</main><article><main>in</main></article>", "two",
     "<main><p>m</p></main><div class=\"main\">two</div><article><div "
     "class=\"main\">in</div></article>",
     "<div class=\"main\"><p>m</p></div>"},
    {"<p><mark>hi</mark> <time>2024</time> <time><b>x</b></time></p>", "hi",
     "<p><mark>hi</mark> <time>2024</time> <span class=\"time\"><b>x</b></span></p>",
     "<p><span class=\"mark\">hi</span> <span class=\"time\">2024</span>"},
    {"<a href=\"#d\" id=\"d\"><details><summary>s</summary>t</details></a>", "t",
     "<a id=\"d\" href=\"#d\"><div class=\"details\"><div class=\"summary\">s</div>t</div></a>",
     "<div class=\"details\">"},
    /* an XHTML anchor in an HTML file stays open over what follows, the
       links of a table cell too: it becomes an empty anchor again */
    {"<div><a id=\"t\"/><p>Table</p><table><tr><td><a href=\"#t\">link</a></td></tr>"
     "</table></div>",
     "link", "<div><a id=\"t\"/><p>Table</p>", "<a href=\"#t\">link</a>"},
    /* a link in a cell of a table inside a link: the inner one is no link */
    {"<a href=\"#y\" id=\"y\">out<table><tr><td><a href=\"#y\">in</a></td></tr></table></a>", "in",
     "<td><span class=\"a\">in</span></td>", "in"},
    {"<table><caption>only a caption</caption></table>", "only a caption", "<caption>",
     "<p class=\"caption\">only a caption</p>"},
    {"<h1>&#1;</h1><h2>t&#1;i&#xFFFE;tle</h2><p title=\"a&#1;b\">x&#8;y</p>", "xy",
     "title</h2><p title=\"ab\">xy</p>", "title</h2><p title=\"ab\">xy</p>"},
};
TEST_F(HtmlCleanupTest, MalformedHtmlBecomesWellFormed) {
  for (const Case& c : kCleanups) {
    for (bool oeb : {false, true}) {
      std::string doc = Convert(c.html, oeb);
      xmlDocPtr x = xmlReadMemory(doc.data(), int(doc.size()), "doc.xhtml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      EXPECT_NE(x, nullptr) << (oeb ? "OEB " : "EPUB ") << c.html << "\n" << doc;
      xmlFreeDoc(x);
      EXPECT_TRUE(Contains(doc, c.text)) << c.html << "\n" << doc;
      const char* want = oeb ? c.oeb : c.epub;
      EXPECT_TRUE(Contains(doc, want)) << (oeb ? "OEB " : "EPUB ") << c.html << "\n" << doc;
      EXPECT_FALSE(Contains(doc, "\x01")) << c.html;
    }
  }
}

/* All the cases as the chapters of one book: the EPUB passes epubcheck, the
   OEB documents validate against the OEB 1.2 document DTD. */
TEST_F(HtmlCleanupTest, CleanedDocumentsValidate) {
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  pub::Project p = pubtest::MakeProject(out_.path(), {});
  for (size_t i = 0; i < sizeof kCleanups / sizeof kCleanups[0]; i++) {
    p.sources.push_back(src_ / ("case" + std::to_string(i) + ".html"));
    WriteFile(p.sources.back(), kCleanups[i].html);
  }
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
  pubtest::ScratchDir dtd;
  std::string catalog = pubtest::OebCatalog(dtd.path());
  std::vector<std::string> docs = {out_ / "book.opf"};
  for (size_t i = 0; i < p.sources.size(); i++)
    docs.push_back(out_ / ("case" + std::to_string(i) + ".html"));
  EXPECT_EQ(pubtest::XmllintValid(catalog, docs), "");
  std::vector<std::string> reports = pubtest::Epubcheck({out_ / "book.epub"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
}

/* An Open eBook pre holds no images: each becomes its alt text, and the
   log says so in one line for the whole book, not one per document. The
   EPUB keeps the image in its pre. */
TEST_F(HtmlCleanupTest, ImagesInsideOebPreLoggedOncePerBook) {
  WriteFile(src_ / "roof.png", pubtest::SampleImage("roof.png"));
  pub::Project p = pubtest::MakeProject(out_.path(), {});
  for (const char* name : {"a.html", "b.html", "c.html"}) {
    p.sources.push_back(src_ / name);
    WriteFile(p.sources.back(), std::string(name) == "c.html"
                                    ? "<p>no pre</p><img src=\"roof.png\" alt=\"r\">"
                                    : "<pre>x<img src=\"roof.png\" alt=\"[roof]\">y</pre>");
  }
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
  EXPECT_TRUE(Contains(ReadFile(out_ / "a.html"), "<pre>x[roof]y</pre>"));
  EXPECT_TRUE(Contains(ReadFile(out_ / "c.html"), "<img src=\"roof.png\""));
  int lines = 0;
  for (const std::string& line : log_.lines) lines += Contains(line, "inside <pre>");
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(pubtest::LogHas(log_,
                              "2 image(s) inside <pre> written as their alt text in 2 "
                              "document(s)"));
  log_ = {};
  ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
  EXPECT_TRUE(Contains(pubtest::ZipMap(out_ / "book.epub")["EPUB/a.xhtml"], "<pre>x<img "));
  EXPECT_FALSE(pubtest::LogHas(log_, "inside <pre>"));
}

/* A lang that the language-tag check refuses is left out and logged once
   per source and tag ("en-a": a singleton needs a subtag after it); a
   well-formed one is kept, an empty one dropped without a word. */
TEST_F(HtmlCleanupTest, MalformedLanguageTagsDropped) {
  struct {
    const char* html;
    const char* epub; /* in the EPUB document */
    int logged;       /* log lines naming lang "en-a" */
  } const kCases[] = {
      {"<p lang=\"en-a\">x</p>", "<p>x</p>", 1},
      {"<p lang=\" en-a \">x</p><span lang=\"en-a\">y</span>", "<p>x</p><span>y</span>", 1},
      {"<p lang=\"en-GB\">x</p>", "<p lang=\"en-GB\" xml:lang=\"en-GB\">x</p>", 0},
      {"<p lang=\"\">x</p>", "<p>x</p>", 0},
      {"<html lang=\"en-a\"><p lang=\"en-a\">x</p>", "<p>x</p>", 1},
  };
  for (const auto& c : kCases) {
    std::string doc = Convert(c.html, false);
    EXPECT_TRUE(Contains(doc, c.epub)) << c.html << "\n" << doc;
    int logged = 0;
    for (const std::string& line : log_.lines)
      logged += Contains(line, "doc.html: lang \"en-a\" left out: it is not a well-formed");
    EXPECT_EQ(logged, c.logged) << c.html;
    EXPECT_FALSE(Contains(Convert(c.html, true), "en-a")) << c.html;
  }
  /* a well-formed lang that names no language in ISO 639 goes the same way */
  std::string doc =
      Convert("<html lang=\"english\"><p lang=\"xx\">x</p><p lang=\"fr\">y</p>", false);
  EXPECT_TRUE(Contains(doc, "<p>x</p><p lang=\"fr\" xml:lang=\"fr\">y</p>")) << doc;
  EXPECT_TRUE(pubtest::LogHas(log_, "lang \"english\" left out: it names no language in ISO 639"));
  EXPECT_TRUE(pubtest::LogHas(log_, "lang \"xx\" left out: it names no language in ISO 639"));
  /* the source's own language stands in for an empty Language only when
     it is a language tag */
  for (const char* html : {"<html lang=\"en-a\"><p>x</p>", "<html lang=\"german\"><p>x</p>"}) {
    WriteFile(src_ / "doc.html", html);
    pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "doc.html"});
    p.language.clear();
    std::string error;
    ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
    EXPECT_TRUE(Contains(pubtest::ZipMap(out_ / "book.epub")["EPUB/package.opf"],
                         "<dc:language>en</dc:language>"))
        << html;
  }
}

/* Control characters in headings and titles reach the navigation, the NCX
   and the package: all stay well formed, and a heading of nothing but
   control characters is no entry at all (an empty link would be invalid). */
TEST_F(HtmlCleanupTest, ControlCharactersNeverReachTheNavigation) {
  Convert("<title>T&#1;&#x1F;</title><h1>&#1;</h1><h1>one&#1;</h1><h2>&#xFFFF;two</h2>", false);
  std::map<std::string, std::string> book = pubtest::ZipMap(out_ / "book.epub");
  for (const char* name :
       {"EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/package.opf", "EPUB/doc.xhtml"}) {
    const std::string& xml = book[name];
    xmlDocPtr x = xmlReadMemory(xml.data(), int(xml.size()), name, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(x, nullptr) << name << "\n" << xml;
    xmlFreeDoc(x);
    EXPECT_FALSE(Contains(xml, "&#1;") || Contains(xml, "&#x1;") || Contains(xml, "\x01")) << name;
  }
  EXPECT_TRUE(Contains(book["EPUB/nav.xhtml"], ">one</a>")) << book["EPUB/nav.xhtml"];
  EXPECT_TRUE(Contains(book["EPUB/nav.xhtml"], ">two</a>")) << book["EPUB/nav.xhtml"];
  EXPECT_FALSE(Contains(book["EPUB/nav.xhtml"], "></a>")) << book["EPUB/nav.xhtml"];
  EXPECT_TRUE(Contains(book["EPUB/doc.xhtml"], "<title>one</title>")) << book["EPUB/doc.xhtml"];
  if (!pubtest::HaveEpubcheck()) return;
  std::vector<std::string> reports = pubtest::Epubcheck({out_ / "book.epub"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
}

/* Deeper than the converter writes but within what a source may have; a
   deeper source is refused before it is parsed (load_test). */
TEST_F(HtmlCleanupTest, DeepNestingIsCutNotFatal) {
  std::string html;
  for (int i = 0; i < 600; i++) html += "<div>";
  html += "deep";
  std::string doc = Convert("<p>top</p>" + html, false);
  EXPECT_TRUE(Contains(doc, "top"));
  EXPECT_FALSE(Contains(doc, "deep"));
  EXPECT_TRUE(pubtest::LogHas(log_, "element(s) nested too deeply"));
}

/* The engine's sheet comes first, so that the source's override its
   defaults (its switches are important declarations). */
TEST_F(HtmlCleanupTest, SourceStylesheetsLinkedAfterTheBooks) {
  std::string doc = Convert(
      "<head><style>p{color:red}</style><link rel=stylesheet href=s.css></head><p style=\"x\">t",
      false);
  EXPECT_TRUE(Contains(doc,
                       "href=\"style.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"doc-style.css\"/></head>"))
      << doc;
  EXPECT_TRUE(pubtest::LogHas(log_, "stylesheet \"s.css\" left out: not a stylesheet"));
  EXPECT_FALSE(pubtest::LogHas(log_, "its own style sheets are not used"));
  EXPECT_TRUE(Contains(doc, "<p>t</p>")) << doc;
}

}  // namespace

namespace {

/* A file named many times is converted for its first and second names
   only, and every name still gets, byte for byte, the document and the
   log lines its own conversion gives: self-links and targeted anchors
   belong to the first name, and the later names all convert alike. */
TEST(ConvertRepeatsTest, FileNamedManyTimesConvertsTwice) {
  pubtest::ScratchDir src, out;
  WriteFile(src / "a.html",
            "<html><head><title>A</title></head><body><h1 id=\"top\">Top</h1>"
            "<p onclick=\"x()\">Hello <a href=\"#top\">self</a> <a href=\"a.html#s\">file</a> "
            "<a href=\"b.html#b\">b</a> <a href=\"gone.html\">gone</a></p>"
            "<h2 id=\"s\">S</h2><script>x</script></body></html>");
  WriteFile(src / "b.html", "<p id=\"b\">B <a href=\"a.html#top\">a</a></p>");
  pub::Project p = pubtest::MakeProject(out.path(), {});
  for (const char* name : {"a.html", "b.html", "a.html", "a.html", "b.html", "a.html", "a.html"})
    p.sources.push_back(src / name);
  for (pub::Flavor flavor : {pub::Flavor::kEpub, pub::Flavor::kOeb}) {
    pub::Book book;
    pub::BuildLog load_log, log;
    std::string error;
    ASSERT_TRUE(pubtest::Ok(pub::LoadBook(p, flavor, true, &book, &load_log)));
    std::vector<int> same_as;
    std::vector<std::string> docs = pub::ConvertAll(book, &log, nullptr, &same_as);
    EXPECT_EQ(pub::LastConvertAllConversions(), 4) << "a twice, b twice";
    ASSERT_EQ(docs.size(), p.sources.size());
    EXPECT_EQ(same_as, (std::vector<int>{-1, -1, -1, 2, -1, 2, 2}));
    std::vector<std::string> lines;
    for (int i = 0; i < int(docs.size()); i++) {
      pub::BuildLog own;
      std::string alone = pub::ConvertSource(book, i, &own);
      EXPECT_EQ(same_as[i] < 0 ? docs[i] : docs[same_as[i]], alone) << i;
      lines.insert(lines.end(), own.lines.begin(), own.lines.end());
    }
    EXPECT_EQ(log.lines, lines);
    /* without same_as every document has its own copy */
    pub::BuildLog again;
    EXPECT_EQ(pub::ConvertAll(book, &again)[6], docs[2]);
  }
}

}  // namespace
