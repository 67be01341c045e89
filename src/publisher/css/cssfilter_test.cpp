/*
** Tests of the CSS filter in a book: what hostile CSS loses, in a sheet, a
** <style> and a style attribute, and that the book still passes epubcheck
** and the OEB DTDs.
*/
#include "publisher/css/cssfilter.h"

#include <gtest/gtest.h>

#include "publisher/testing/booktest.h"
#include "publisher/testing/sheettest.h"

namespace {

using pubtest::Contains;
using pubtest::LogHas;
using pubtest::StylesheetTest;
using pubtest::WriteFile;

/* Each construct a reading system must not get, in a sheet, in a <style>
   and in a style attribute; the declaration beside it stays. */
TEST_F(StylesheetTest, HostileCssIsDropped) {
  struct {
    const char* decl;
    const char* gone; /* must not be in the book */
  } const kHostile[] = {
      {"position: fixed", "fixed"},
      {"posit\\69on: fixed", "fixed"},
      {"width: expression(alert(1))", "alert"},
      {"width: expr\\65ssion(alert(1))", "alert"},
      {"behavior: url(x.htc)", "htc"},
      {"-moz-binding: url(x.xml#b)", "x.xml"},
      {"background: url(http://evil.example/x.png)", "evil"},
      {"background: u\\72l(//evil.example/x.png)", "evil"},
      {"background-image: url(javascript:alert(1))", "alert"},
      {"background-image: url(missing.png)", "missing"},
      {"background: image-set('evil.png' 1x)", "evil"},
      {"direction: rtl", "rtl"},
      {"colour red", "colour"},
      /* matched after unescaping, folding and without comments */
      {"width: exp/**/ression(alert(1))", "ression"},
      {"width: EXPR\\45SSION(alert(1))", "alert"},
      {"-o-link: javascript:alert(1)", "javascript"},
      {"cursor: j\\61vascript:alert(1)", "alert"},
      {"filter: progid:DXImageTransform.Microsoft.AlphaImageLoader(src='x.png')", "progid"},
      {"background: image('http://evil.example/i.png')", "evil"},
      {"background: -webkit-cross-fade('a.png', 'b.png', 50%)", "cross-fade"},
      /* custom properties: no var() where position is, nothing blocked inside */
      {"position: var(--p)", "var(--p)"},
      {"-moz-position: fixed", "fixed"},
      {"-epub-direction: rtl", "rtl"},
      {"-webkit-binding: url(x.xml#b)", "x.xml"},
      {"--p: expression(alert(1))", "alert"},
      {"--u: url(http://evil.example/v.png)", "evil"},
      /* only properties that exist */
      {"apikey: 'AKIA-SECRET-123'", "AKIA"},
      {"dbpassword: hunter2", "hunter2"},
  };
  std::string sheet, attr_doc = "<p>attributes</p>";
  for (const auto& h : kHostile) {
    sheet += std::string(".k { ") + h.decl + "; color: green }\n";
    attr_doc += std::string("<p style=\"") + h.decl + "; color: green\">x</p>";
  }
  sheet += "@import url(http://evil.example/i.css);\n"; /* after rules: never taken */
  WriteFile(
      src_ / "hostile.css",
      "@import url(http://evil.example/first.css);\n@namespace svg url(http://evil.example);\n" +
          sheet + "@font-face { font-family: E; src: url(http://evil.example/f.woff) }\n");
  WriteFile(src_ / "a.html",
            "<html><head><link rel=stylesheet href=hostile.css><link rel=stylesheet "
            "href=\"http://evil.example/remote.css\"><style>" +
                sheet + "</style></head><body>" + attr_doc + "</body></html>");
  auto epub = Epub({"a.html"});
  for (const char* name : {"EPUB/hostile.css", "EPUB/a-style.css", "EPUB/a.xhtml"}) {
    const std::string& text = epub[name];
    ASSERT_FALSE(text.empty()) << name;
    for (const auto& h : kHostile) EXPECT_FALSE(Contains(text, h.gone)) << name << ": " << h.decl;
    EXPECT_FALSE(Contains(text, "evil")) << name;
    EXPECT_FALSE(Contains(text, "@namespace")) << name;
  }
  /* each rule keeps its harmless declaration */
  std::string& css = epub["EPUB/hostile.css"];
  size_t kept = 0;
  for (size_t p = 0; (p = css.find(".k { color: green; }", p)) != std::string::npos; p++) kept++;
  EXPECT_EQ(kept, sizeof kHostile / sizeof kHostile[0]) << css;
  EXPECT_TRUE(LogHas(log_, "stylesheet \"http://evil.example/remote.css\" left out: remote"));
  EXPECT_TRUE(LogHas(log_, "a.html: left out of style attributes"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
  EXPECT_EQ(OebValid({"a.html"}), "");
}

/* Real CSS of the modules reading systems know stays as it was, in a
   sheet and in a style attribute; an invalid selector costs its rule. */
TEST_F(StylesheetTest, RealCssIsKept) {
  const char* const kDecls[] = {
      "display: flex",
      "flex: 1 1 auto",
      "grid-template-columns: repeat(2, 1fr)",
      "column-count: 2",
      "break-inside: avoid",
      "transform: rotate(2deg)",
      "transition: color 1s",
      "animation-name: fade",
      "font-feature-settings: 'liga' 1",
      "writing-mode: vertical-rl",
      "-epub-writing-mode: vertical-rl",
      "-webkit-hyphens: auto",
      "-epub-hyphens: auto",
      "-webkit-text-stroke: 1px",
      "ruby-position: over",
      "hyphens: auto",
      "--accent: #c00",
      "color: var(--accent)",
      "box-sizing: border-box",
      "background-attachment: fixed",
  };
  std::string rules =
      "ol.1 { color: red }\np:nth-child(2 n) { color: red }\n:is(p, div) { color: red }\n";
  for (const char* d : kDecls)
    rules += std::string("li:nth-child(2n+1) > a[href$='.pdf'] { ") + d + " }\n";
  WriteFile(src_ / "real.css",
            rules +
                "@font-face { font-family: F; font-display: swap; unicode-range: U+0-FF; "
                "src: local(Serif), url(nofont.woff) }\n");
  std::string attr;
  for (const char* d : kDecls) attr += std::string(d) + "; ";
  WriteFile(src_ / "a.html",
            "<html><head><link rel=stylesheet href=real.css></head><body><p style=\"" + attr +
                "\">x</p></body></html>");
  auto epub = Epub({"a.html"});
  const std::string& css = epub["EPUB/real.css"];
  for (const char* d : kDecls) {
    EXPECT_TRUE(Contains(css, std::string("li:nth-child(2n+1) > a[href$='.pdf'] { ") + d + ";"))
        << d << "\n"
        << css;
    EXPECT_TRUE(Contains(epub["EPUB/a.xhtml"], std::string(d) + ";")) << d;
  }
  EXPECT_FALSE(Contains(css, "red")) << css;
  EXPECT_TRUE(LogHas(log_, "2 rule(s) whose selector is not valid, 1 rule(s) with Level 4"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* font-size values a book's validator rejects become what they mean, or
   go when nothing means the same; sizes it takes stay as written. */
TEST_F(StylesheetTest, FontSizesReadersRejectAreMappedOrLeftOut) {
  struct {
    const char* value;
    const char* written; /* "" when the declaration goes */
  } const kCases[] = {
      {"unset", "inherit"}, {"UNSET", "inherit"},    {"initial", "medium"},
      {"math", "inherit"},  {"xxx-large", "3rem"},   {"revert", ""},
      {"revert-layer", ""}, {"bogus", ""},           {"x-large", "x-large"},
      {"Larger", "Larger"}, {"1.2rem", "1.2rem"},    {"calc(1em + 2px)", "calc(1em + 2px)"},
      {"var(--s)", "var(--s)"},
  };
  std::string sheet, attr;
  for (size_t i = 0; i < std::size(kCases); i++)
    sheet += ".c" + std::to_string(i) + " { font-size: " + kCases[i].value + " }\n";
  WriteFile(src_ / "sizes.css", sheet);
  WriteFile(src_ / "a.html",
            "<html><head><link rel=stylesheet href=sizes.css></head><body>"
            "<p style=\"font-size: unset\">x</p><p style=\"font-size: revert\">y</p></body></html>");
  auto epub = Epub({"a.html"});
  const std::string& css = epub["EPUB/sizes.css"];
  for (size_t i = 0; i < std::size(kCases); i++) {
    std::string rule = ".c" + std::to_string(i) + " { ";
    if (*kCases[i].written)
      EXPECT_TRUE(Contains(css, rule + "font-size: " + kCases[i].written + "; }")) << kCases[i].value
                                                                                  << "\n" << css;
    else
      EXPECT_FALSE(Contains(css, rule + "font-size")) << kCases[i].value << "\n" << css;
  }
  EXPECT_TRUE(Contains(epub["EPUB/a.xhtml"], "font-size: inherit;"));
  EXPECT_FALSE(Contains(epub["EPUB/a.xhtml"], "revert"));
  EXPECT_TRUE(LogHas(log_, "3 font-size value(s) reading systems reject"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* A text file that is no stylesheet leaves nothing; the filter says how
   much of a sheet it kept. */
TEST(CssFilterTest, OnlyRealDeclarationsAreKept) {
  struct {
    const char* css;
    int kept;
  } const kCases[] = {
      {"const config = { apikey: \"AKIA-SECRET-123\"; dbpassword: \"hunter2\"; }", 0},
      {"#!/bin/sh\nexport TOKEN=abc; echo { ok: yes }", 0},
      {"p { color: red; colour: red } a, b { margin: 0 }", 2},
      {"@media print { p { widows: 2 } } @font-face { src: local(x) }", 1},
  };
  for (const auto& c : kCases) {
    pub::css::TokenList t = pub::css::Tokenize(c.css);
    std::vector<std::string> images;
    pub::CssFilter f{pub::kListImages, nullptr, nullptr, 0, "/nonexistent", false, &t};
    f.images = &images;
    std::string out;
    pub::KeepRules(&f, t.all(), true, 0, &out);
    EXPECT_EQ(f.kept, c.kept) << c.css << "\n" << out;
    if (c.kept == 0) {
      EXPECT_EQ(out, "") << c.css;
    }
  }
}

}  // namespace
