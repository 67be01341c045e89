/*
** The SVG sanitiser: what it removes, what it keeps, and what it refuses.
*/
#include "publisher/svg.h"

#include <gtest/gtest.h>
#include <string.h>

namespace pub {
namespace {

// Runs SanitizeSvg over small documents, one table for input that is accepted and cleaned and one
// for input that is refused. Most accepted cases give only a body, which this helper wraps in a
// root carrying the SVG and xlink namespaces. Each case is then judged by text that must be gone,
// text that must survive and the report of what was removed.
std::string Svg(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">" +
         body + "</svg>";
}

struct Case {
  const char* name;
  std::string in;
  const char* absent;  /* must not appear in the output */
  const char* kept;    /* must still appear */
  const char* removal; /* the line in *removed, "" for none */
};

TEST(SvgTest, RemovesWhatABookMustNotCarry) {
  // The onload and style sheet cases spell out whole documents, since what they test sits on the
  // root element or before it, where a wrapped body cannot reach. The fragment link and local
  // gradient cases guard the other side: references within the image must stay and leave nothing
  // in the report.
  const Case kCases[] = {
      {"Script", Svg("<script>alert(1)</script><rect width='5'/>"), "alert", "<rect",
       "1 script element(s)"},
      {"EventHandler", Svg("<rect onclick='x()' width='5'/>"), "onclick", "width", "1 event"},
      {"LoadHandlerOnRoot", "<svg xmlns='http://www.w3.org/2000/svg' onload='x()'><g/></svg>",
       "onload", "<g", "1 event"},
      {"ForeignObject", Svg("<foreignObject><p>html</p></foreignObject><g/>"), "html", "<g",
       "1 foreignObject"},
      {"RemoteImage", Svg("<image xlink:href='http://evil/x.png'/>"), "evil", "<image",
       "1 reference"},
      {"LocalFileImage", Svg("<image href='/etc/passwd'/>"), "passwd", "<image", "1 reference"},
      {"ScriptLink", Svg("<a xlink:href='javascript:x()'><g/></a>"), "javascript", "<a",
       "1 reference"},
      {"FragmentLinkKept", Svg("<use xlink:href='#r'/><rect id='r'/>"), "", "#r", ""},
      {"RemoteStyle", Svg("<style>@import url(http://evil/a.css);</style><g/>"), "evil", "<g",
       "1 reference"},
      {"RemoteFill", Svg("<rect fill='url(http://evil/p#g)'/>"), "evil", "<rect", "1 reference"},
      {"LocalGradientKept", Svg("<rect fill='url(#g)'/>"), "", "url(#g)", ""},
      {"AnimatedHref", Svg("<a><set attributeName='xlink:href' to='javascript:x()'/><g/></a>"),
       "javascript", "<g", "1 reference"},
      {"StyleSheetInstruction",
       "<?xml-stylesheet href='http://evil/s.css'?><svg xmlns='http://www.w3.org/2000/svg'/>",
       "evil", "<svg", "1 processing"},
  };
  for (const Case& c : kCases) {
    std::string out, why;
    std::vector<std::string> removed;
    ASSERT_TRUE(SanitizeSvg(c.in, &out, &removed, &why)) << c.name << ": " << why;
    // An empty string is found at position 0 of any output, so a case with nothing to be absent
    // has to skip this check.
    if (*c.absent) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << c.name << ": " << out;
    }
    EXPECT_NE(out.find(c.kept), std::string::npos) << c.name << ": " << out;
    if (*c.removal) {
      // The report has one line per kind, not per item, so a single line also shows that no other
      // kind was counted. ASSERT stops here before removed[0] could be read from an empty vector.
      ASSERT_EQ(removed.size(), 1u) << c.name;
      // Only the start is compared, so "1 event" matches "1 event handler attribute(s)".
      EXPECT_EQ(removed[0].compare(0, strlen(c.removal), c.removal), 0) << c.name << removed[0];
    } else {
      EXPECT_TRUE(removed.empty()) << c.name;
    }
  }
}

TEST(SvgTest, RefusesWhatIsNoSvgDocument) {
  // The cases fail at different points: the parser gives no tree, the root is not svg or lacks the
  // namespace, or the DTD declares entities. An svg nested in html does not count, because only
  // the root is looked at.
  const char* const kRefused[] = {
      "text that mentions <svg> in passing",
      "<html><body><svg xmlns='http://www.w3.org/2000/svg'/></body></html>",
      "<svg><g/></svg>",                                   /* no SVG namespace */
      "<svg xmlns='http://www.w3.org/2000/svg'><g></svg>", /* not well formed */
      "<!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]>"
      "<svg xmlns='http://www.w3.org/2000/svg'><text>&b;</text></svg>",
      "<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
      "<svg xmlns='http://www.w3.org/2000/svg'><text>&x;</text></svg>",
      "",
  };
  for (const char* in : kRefused) {
    std::string out, why;
    std::vector<std::string> removed;
    EXPECT_FALSE(SanitizeSvg(in, &out, &removed, &why)) << in;
    // A refusal has to give a reason as well as return false.
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace pub
