/*
** Formulas through both writers: the EPUB keeps their MathML (by the
** allow-list) without the renderers' visual copy and passes epubcheck;
** the Open eBook keeps the visual copy, or the formula's text where the
** copy has none.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"

namespace {

using pubtest::Contains;
using pubtest::ReadFile;
using pubtest::WriteFile;

/* What KaTeX writes for e^{i\pi}+1=0: the MathML (with its TeX) in
   katex-mathml, the visual copy in the aria-hidden katex-html. */
const char kKatex[] =
    "<p>Euler: <span class=\"katex\"><span class=\"katex-mathml\"><math "
    "xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><mrow><msup><mi>e</mi><mrow><mi>i</"
    "mi><mi>\xCF\x80</mi></mrow></msup><mo>+</mo><mn>1</mn><mo>=</mo><mn>0</mn></mrow>"
    "<annotation encoding=\"application/x-tex\">e^{i\\pi}+1=0</annotation></semantics></math>"
    "</span><span class=\"katex-html\" aria-hidden=\"true\"><span class=\"base\"><span "
    "class=\"mord\"><span class=\"mord mathnormal\">e</span><span class=\"msupsub\"><span "
    "class=\"vlist-t\"><span class=\"mord mathnormal mtight\">i\xCF\x80</span></span></span>"
    "</span><span class=\"mbin\">+</span><span class=\"mord\">1</span><span "
    "class=\"mrel\">=</span><span class=\"mord\">0</span></span></span></span> holds.</p>";

/* MathJax 2 (HTML-CSS with assistive MathML): an empty preview, the
   aria-hidden nobr with the glyphs as text, the MathML in
   MJX_Assistive_MathML, the TeX in a script. */
const char kMathJax2[] =
    "<p>Area <span class=\"MathJax_Preview\" style=\"color: inherit; display: none;\"></span>"
    "<span class=\"MathJax\" id=\"MathJax-Element-1-Frame\" tabindex=\"0\" "
    "role=\"presentation\"><nobr aria-hidden=\"true\"><span class=\"math\" "
    "id=\"MathJax-Span-1\"><span class=\"mrow\"><span class=\"mi\">r</span><span "
    "class=\"msup\"><span class=\"mi\">s</span><span class=\"mn\">2</span></span></span>"
    "</span></nobr><span class=\"MJX_Assistive_MathML\" role=\"presentation\"><math "
    "xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>r</mi><msup><mi>s</mi><mn>2</mn></msup>"
    "</math></span></span><script type=\"math/tex\" id=\"MathJax-Element-1\">rs^2</script>.</p>";

/* MathJax 3 CHTML: the visual copy draws its glyphs from CSS and holds no
   text; the MathML is in mjx-assistive-mml. */
const char kMathJax3[] =
    "<p>Mass <mjx-container class=\"MathJax CtxtMenu_Attached_0\" jax=\"CHTML\" "
    "style=\"font-size: 119.5%; position: relative;\"><mjx-math class=\"MJX-TEX\" "
    "aria-hidden=\"true\"><mjx-mi class=\"mjx-i\"><mjx-c class=\"mjx-c1D45A "
    "TEX-I\"></mjx-c></mjx-mi><mjx-mo class=\"mjx-n\"><mjx-c class=\"mjx-c3D\"></mjx-c>"
    "</mjx-mo><mjx-mi class=\"mjx-i\"><mjx-c class=\"mjx-c1D45D TEX-I\"></mjx-c></mjx-mi>"
    "</mjx-math><mjx-assistive-mml unselectable=\"on\" display=\"inline\"><math "
    "xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>mq</mi><mo>=</mo><mi>pv</mi></math>"
    "</mjx-assistive-mml></mjx-container> again.</p>";

/* A plain formula of a hostile page: a handler, links, a style the filter
   blocks, a value outside its list, HTML in annotation-xml, an element
   outside the allow-list, stray text and HTML in a token. */
const char kHostile[] =
    "<p id=\"intro\">See <a href=\"#eq1\">the formula</a>:</p><p><math id=\"eq1\" "
    "display=\"block\" alttext=\"zeta of s\" onclick=\"alert(1)\" href=\"javascript:alert(2)\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><mrow xlink:href=\"javascript:alert(3)\" "
    "onmouseover=\"alert(4)\"><mi mathvariant=\"evil\" style=\"color: red; background: "
    "url(javascript:alert(5))\">zetaq</mi><mo stretchy=\"true\" form=\"prefix\">(</mo>"
    "<mi class=\"var big\">sq</mi><mo>)</mo></mrow><semantics><mn>7</mn><annotation-xml "
    "encoding=\"text/html\"><a href=\"javascript:alert(6)\" onclick=\"alert(7)\">annot</a>"
    "</annotation-xml></semantics><maction actiontype=\"toggle\"><mi>hid</mi></maction>"
    "loosetext<mtext><b>boldq</b></mtext></math></p>";

struct FormulaCase {
  const char* name;
  const char* html;
  std::vector<const char*> epub;     /* in the EPUB document */
  std::vector<const char*> not_epub; /* nowhere in it */
  std::vector<const char*> oeb;      /* in the OEB document */
  std::vector<const char*> log;      /* in the EPUB build's log */
};

const FormulaCase kFormulas[] = {
    {"KaTeX: the MathML without its clipped wrapper, the visual copy gone",
     kKatex,
     {"Euler: <span class=\"katex\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\">"
      "<semantics><mrow><msup><mi>e</mi>",
      "<annotation encoding=\"application/x-tex\">e^{i\\pi}+1=0</annotation>",
      "</math></span> holds."},
     {"katex-mathml", "katex-html", "mathnormal"},
     {"<span class=\"mord mathnormal\">e</span>", "i\xCF\x80"},
     {"1 visual copy(ies) of formulas left out"}},
    {"MathJax 2: the MathML kept, the nobr copy gone",
     kMathJax2,
     {"<span class=\"MathJax\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>r</mi>"
      "<msup><mi>s</mi><mn>2</mn></msup></math></span>"},
     {"MJX_Assistive_MathML", "MathJax-Span-1", "nobr", "rs^2"},
     {"<span class=\"mi\">r</span>", "<span class=\"mn\">2</span>"},
     {}},
    {"MathJax 3: the MathML kept; in OEB the text of its tokens",
     kMathJax3,
     {"Mass <math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>mq</mi><mo>=</mo><mi>pv</mi>"
      "</math> again."},
     {"mjx-c1D45A", "aria-hidden"},
     {"Mass mq=pv again."},
     {}},
    {"a hostile plain formula: the allowed markup kept, the rest left out and logged",
     kHostile,
     {"<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\" "
      "alttext=\"zeta of s\" id=\"eq1\">",
      "<a href=\"#eq1\">", "<mi style=\"color: red;\">zetaq</mi>",
      "<mo stretchy=\"true\" form=\"prefix\">(</mo>", "<mi class=\"src-var src-big\">sq</mi>",
      "<semantics><mn>7</mn></semantics>", "<mtext>loosetext</mtext>", "<mtext>boldq</mtext>"},
     {"onclick", "onmouseover", "javascript", "href=\"javascript", "evil", "url(", "annot",
      "maction", "hid", "xlink"},
     {"zeta of s"},
     {"removed 2 event handler attribute(s)", "MathML left out: \"annotation-xml\", \"maction\"",
      "removed 3 MathML attribute(s) outside the kept set"}},
    /* the MathML shows nothing once filtered: the visual copy is the formula */
    {"a formula whose MathML keeps no text: the visual copy stays",
     "<p>Act <span class=\"katex\"><span class=\"katex-mathml\"><math><maction actiontype=\"x\">"
     "<mi>q</mi></maction></math></span><span class=\"katex-html\" aria-hidden=\"true\">"
     "<span class=\"mord\">wz</span></span></span> now.</p>",
     {"wz"},
     {"maction"},
     {"wz"},
     {}},
};

class FormulaTest : public ::testing::Test {
 protected:
  pubtest::ScratchDir src_, out_;
  pub::BuildLog log_;
};

TEST_F(FormulaTest, EachRendererShape) {
  for (const FormulaCase& c : kFormulas) {
    SCOPED_TRACE(c.name);
    WriteFile(src_ / "doc.html", std::string("<h1>Formulas</h1>") + c.html);
    pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "doc.html"});
    std::string error;
    log_ = {};
    ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
    std::map<std::string, std::string> zip = pubtest::ZipMap(out_ / "book.epub");
    const std::string& doc = zip["EPUB/doc.xhtml"];
    for (const char* want : c.epub) EXPECT_TRUE(Contains(doc, want)) << want << "\n" << doc;
    for (const char* gone : c.not_epub) EXPECT_FALSE(Contains(doc, gone)) << gone << "\n" << doc;
    for (const char* line : c.log) EXPECT_TRUE(pubtest::LogHas(log_, line)) << line;
    EXPECT_TRUE(Contains(zip["EPUB/package.opf"],
                         "href=\"doc.xhtml\" media-type=\"application/xhtml+xml\" "
                         "properties=\"mathml\""));
    out_.Empty();
    log_ = {};
    ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
    std::string oeb = ReadFile(out_ / "doc.html");
    for (const char* want : c.oeb) EXPECT_TRUE(Contains(oeb, want)) << want << "\n" << oeb;
    EXPECT_FALSE(Contains(oeb, "<math")) << oeb;
    EXPECT_FALSE(Contains(oeb, "javascript")) << oeb;
    out_.Empty();
  }
}

/* Where a formula's visual copy has no text, the OEB log says that the
   formula was written as its text; its TeX annotation wins over the
   alttext and the tokens. */
TEST_F(FormulaTest, OebWritesTextOnlyWhereTheCopyHasNone) {
  WriteFile(src_ / "a.html",
            std::string(kMathJax3) + kKatex +
                "<p>Sum <math alttext=\"alt\"><semantics><mi>x</mi><annotation "
                "encoding=\"application/x-tex\">\\sum x</annotation></semantics></math>.</p>");
  pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "a.html"});
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
  std::string oeb = ReadFile(out_ / "a.html");
  EXPECT_TRUE(Contains(oeb, "Sum \\sum x.")) << oeb;
  EXPECT_FALSE(Contains(oeb, "e^{i")) << oeb; /* KaTeX's copy has text: it stands alone */
  EXPECT_TRUE(pubtest::LogHas(log_, "2 formula(s) written as their text"));
}

/* Every case as a chapter of one book, with a chapter without formulas
   whose text shows MathML markup: the EPUB passes epubcheck with no
   message, only the chapters with MathML carry the property, and the OEB
   documents are valid. */
TEST_F(FormulaTest, BookValidates) {
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  pub::Project p = pubtest::MakeProject(out_.path(), {});
  for (size_t i = 0; i < std::size(kFormulas); i++) {
    p.sources.push_back(src_ / ("f" + std::to_string(i) + ".html"));
    WriteFile(p.sources.back(), std::string("<h1>Formula</h1>") + kFormulas[i].html);
  }
  p.sources.push_back(src_ / "plain.html");
  WriteFile(p.sources.back(),
            "<h1>Markup</h1><p title='&lt;math xmlns=\"http://www.w3.org/1998/Math/MathML\"'>"
            "&lt;math xmlns=\"http://www.w3.org/1998/Math/MathML\"&gt;</p>");
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
  std::string opf = pubtest::ZipMap(out_ / "book.epub")["EPUB/package.opf"];
  EXPECT_TRUE(Contains(opf,
                       "href=\"f3.xhtml\" media-type=\"application/xhtml+xml\" "
                       "properties=\"mathml\""));
  EXPECT_TRUE(Contains(opf, "href=\"plain.xhtml\" media-type=\"application/xhtml+xml\"/>")) << opf;
  std::vector<std::string> reports = pubtest::Epubcheck({out_ / "book.epub"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
  pubtest::ScratchDir dtd;
  std::string catalog = pubtest::OebCatalog(dtd.path());
  std::vector<std::string> docs = {out_ / "book.opf"};
  for (size_t i = 0; i < std::size(kFormulas); i++)
    docs.push_back(out_ / ("f" + std::to_string(i) + ".html"));
  EXPECT_EQ(pubtest::XmllintValid(catalog, docs), "");
}

}  // namespace
