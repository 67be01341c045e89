/*
** Tests of the CSS filter in a book: what hostile CSS loses, in a sheet, a
** <style> and a style attribute, and that the book still passes epubcheck
** and the OEB DTDs.
*/
#include "publisher/cssfilter.h"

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

}  // namespace
