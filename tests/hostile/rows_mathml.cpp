/*
** Hostile rows of formulas: pages whose MathML carries handlers, links,
** HTML in annotations, markup that breaks MathML's content models and
** nesting past the depth limit, each built as a process: the book is
** whole, every identifier of the formulas is in it, and no entry holds a
** handler or a javascript: URL.
*/
#include "hostile/hostile.h"

namespace hostile {
namespace {

/* Every entry of the EPUB book in one string. */
std::string BookText(const Scene& s) {
  std::string all;
  for (const auto& [entry, data] : pubtest::ZipMap(s.Path("o/ebook.epub"))) all += data;
  return all;
}

/* The book is whole, holds each of kept and none of gone, the handlers
   and javascript: URLs of the page included, and its log has each of
   logged. */
void Expect(const Scene& s, const Lines& kept, const Lines& gone, const Lines& logged) {
  ExpectWholeEpub(s, "o/ebook.epub");
  std::string book = BookText(s), log = s.Read("o/ebook.log");
  for (const std::string& k : kept) EXPECT_TRUE(Contains(book, k)) << k;
  for (const std::string& g : gone) EXPECT_FALSE(Contains(book, g)) << g;
  for (const char* g : {"onclick", "onmouseover", "onload", "javascript:"})
    EXPECT_FALSE(Contains(book, g)) << g;
  for (const std::string& l : logged) EXPECT_TRUE(Contains(log, l)) << l << "\n" << log;
}

/* KaTeX, MathJax 2 and MathJax 3 formulas beside one with handlers,
   links on MathML elements and HTML in an annotation-xml. */
void Renderers(const Scene& s) {
  s.Write("ch.html",
          "<h1>Formulas</h1><p>KaTeX <span class=katex><span class=katex-mathml><math><semantics>"
          "<mrow><mi>alpha</mi><mo>+</mo><mi>beta</mi></mrow><annotation "
          "encoding=\"application/x-tex\">\\alpha+\\beta</annotation></semantics></math></span>"
          "<span class=katex-html aria-hidden=true><span class=mord>\xCE\xB1+\xCE\xB2</span></span>"
          "</span>.</p><p>MathJax 2 <span class=MathJax_Preview></span><span class=MathJax "
          "id=MathJax-Element-1-Frame><nobr aria-hidden=true><span class=mi>gamma</span></nobr>"
          "<span class=MJX_Assistive_MathML><math><mi>gamma</mi><mo>=</mo><mn>42</mn></math>"
          "</span></span><script type=math/tex>\\gamma=42</script>.</p><p>MathJax 3 "
          "<mjx-container class=MathJax jax=CHTML><mjx-math aria-hidden=true><mjx-mi><mjx-c "
          "class=mjx-c1D6FF></mjx-c></mjx-mi></mjx-math><mjx-assistive-mml><math><mi>delta</mi>"
          "</math></mjx-assistive-mml></mjx-container>.</p><p>Plain <math onclick=\"alert(1)\" "
          "href=\"javascript:alert(2)\"><mrow xlink:href=\"javascript:alert(3)\" "
          "onmouseover=\"steal()\"><mi>epsilon</mi></mrow><semantics><mi>zeta</mi>"
          "<annotation-xml encoding=\"application/xhtml+xml\"><a href=\"javascript:alert(4)\" "
          "onclick=\"x()\">trap</a><img src=x onload=\"alert(5)\"></annotation-xml></semantics>"
          "</math>.</p>");
}

/* MathML that breaks its content models: arguments missing and extra,
   table parts out of their table, markup in tokens, stray text. */
void BrokenModels(const Scene& s) {
  s.Write("ch.html",
          "<h1>Broken</h1><p><math><mfrac><mi>eta</mi></mfrac><msup><mi>theta</mi><mi>iota</mi>"
          "<mi>kappa</mi></msup><mtd><mi>lambda</mi></mtd><mtr><mi>mu</mi></mtr><mtable>"
          "<mi>nu</mi><mtd>xi</mtd></mtable>omicron<mspace>pi</mspace><semantics><annotation>"
          "rho</annotation></semantics><mmultiscripts><mi>sigma</mi><mi>tau</mi><mprescripts/>"
          "<mi>upsilon</mi></mmultiscripts><none/></math></p>");
}

/* A formula nested far past the depth limit. */
void DeepFormula(const Scene& s) {
  s.Write("ch.html", "<h1>Deep</h1><p>before <math><mi>phi</mi>" + Repeat("<mrow>", 400) +
                         "<mi>chi</mi>" + Repeat("</mrow>", 400) + "</math> after</p>");
}

const Row kRows[] = {
    {"mathml01_renderers_and_handlers",
     Renderers,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       Expect(s,
              {"<mi>alpha</mi>", "\\alpha+\\beta", "<mi>gamma</mi>", "<mn>42</mn>",
               "<mi>delta</mi>", "<mi>epsilon</mi>", "<mi>zeta</mi>", "properties=\"mathml\""},
              {"trap", "katex-html", "steal", "mjx-c1D6FF"},
              {"removed 2 event handler attribute(s)", "MathML left out: \"annotation-xml\"",
               "3 visual copy(ies) of formulas left out"});
     }},
    {"mathml02_broken_content_models",
     BrokenModels,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       Expect(s,
              {"eta", "theta", "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi", "rho",
               "sigma", "tau", "upsilon"},
              {}, {});
     }},
    {"mathml03_deep_formula",
     DeepFormula,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       Expect(s, {"<mi>phi</mi>", "before", "after"}, {}, {"nested too deeply"});
     }},
    {"mathml04_oeb_formula_text",
     Renderers,
     {"--oeb", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       std::string doc = s.Read("o/ch.html"), log = s.Read("o/ebook.log");
       EXPECT_TRUE(WellFormed(doc)) << doc;
       for (const char* k : {"\xCE\xB1+\xCE\xB2", "gamma", "MathJax 3 delta.", "epsilon"})
         EXPECT_TRUE(Contains(doc, k)) << k << "\n" << doc;
       for (const char* g : {"<math", "onclick", "javascript:", "trap"})
         EXPECT_FALSE(Contains(doc, g)) << g << "\n" << doc;
       EXPECT_TRUE(Contains(log, "2 formula(s) written as their text")) << log;
     }},
};

}  // namespace

QV_HOSTILE_ROWS(Mathml, kRows);

}  // namespace hostile
