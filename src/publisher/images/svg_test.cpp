/*
** The SVG sanitiser: what it removes, what it keeps, and what it refuses.
*/
#include "publisher/images/svg.h"

#include <gtest/gtest.h>
#include <gumbo.h>
#include <string.h>

#include <random>

namespace pub {
namespace {

// Wraps body in a root svg whose default namespace is SVG, so unprefixed elements in a case are
// SVG elements. The root also declares the prefixes xlink and h, which lets cases write xlink:href
// or h:iframe without declaring them. The root thus brings three namespace declarations of its own
// to whatever a test adds.
std::string Svg(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:h=\"http://www.w3.org/1999/xhtml\" width=\"10\" height=\"10\">" +
         body + "</svg>";
}

// Joins n copies of piece; zero or a negative n gives an empty string.
std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
}

// One row of the table below. An empty absent or removal switches its check off, while kept is
// looked up for every row. removal is compared as a prefix, so "1 event" accepts a longer line
// that begins that way.
struct Case {
  const char* name;
  std::string in;
  const char* absent;  /* must not appear in the output */
  const char* kept;    /* must still appear */
  const char* removal; /* the line in *removed, "" for none */
};

// Runs every row through SanitizeSvg and searches the serialised output as plain text. The
// fragments in the table therefore depend on how the output is written, such as its double quotes
// and the form "<g/>" for empty elements.
TEST(SvgTest, RemovesWhatABookMustNotCarry) {
  // Each row may cause one kind of removal at most. The CSS escapes are hexadecimal: \75 is u, \69
  // is i and \28 is an opening parenthesis, and a space after the digits belongs to the escape, so
  // "\000075 RL(" reads as uRL(. CommentMarksInAString fails if comments are stripped without
  // regard to strings, since the url() then vanishes between the marks. StringCutByLineEnd needs
  // the string to end at the line feed, written &#10; because XML turns a literal one in an
  // attribute into a space. In XhtmlInSvg the button goes with its form, so five elements are
  // counted, named in alphabetical order.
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
      {"ScriptLink", Svg("<a xlink:href='javascript:x()'><g/></a>"), "javascript", "<g><g/>",
       "1 link(s)"},
      {"FragmentLinkOfAnAnchor", Svg("<a href='#r' target='_top'><rect id='r'/></a>"), "href",
       "<g><rect", "1 link(s)"},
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
      /* presentation attributes read as CSS: any case, escapes, comments */
      {"UpperCaseUrl", Svg("<rect fill='URL(http://evil/x)' width='5'/>"), "evil", "width",
       "1 reference"},
      {"MixedCaseUrl", Svg("<circle stroke='Url(http://evil/y)' r='5'/>"), "evil",
       "r=", "1 reference"},
      {"EscapedUrl", Svg("<circle filter='\\75rl(http://evil/z)' r='5'/>"), "evil",
       "r=", "1 reference"},
      {"EscapeWithSpace", Svg("<g clip-path='\\000075 RL(http://evil/z)'/>"), "evil", "<g",
       "1 reference"},
      {"EscapedParenthesis", Svg("<g mask='url\\28 http://evil/m)'/>"), "evil", "<g",
       "1 reference"},
      {"QuotedRemote", Svg("<g marker-end=' url( \"http://evil/m\" )'/>"), "evil", "<g",
       "1 reference"},
      {"CommentMarksInAString",
       Svg("<g style='content:\"/*\";fill:url(http://evil/f);content:\"*/\"'/>"), "evil", "<g",
       "1 reference"},
      {"StringCutByLineEnd", Svg("<g style='a:\"x&#10;\"/*\" url(http://evil/f) \"*/'/>"), "evil",
       "<g", "1 reference"},
      {"ScriptAddressInValue", Svg("<set attributeName='fill' to='javascript:x()'/><g/>"),
       "javascript", "<set", "1 reference"},
      {"AttrFunction", Svg("<g style='fill:attr(class url)' class='http://evil/a'/>"), "attr(",
       "<g", "1 reference"},
      {"QuotedLocalUrlKept", Svg("<g marker-end=\"url( '#m' )\"/>"), "", "#m", ""},
      /* style elements */
      {"ImageSetInStyle",
       Svg("<style>rect{background:image-set(\"http://evil/a.png\" 1x)}</style><g/>"), "evil", "<g",
       "1 reference"},
      {"EscapedImportInStyle", Svg("<style>@\\69mport 'http://evil/a.css';</style><g/>"), "evil",
       "<g", "1 reference"},
      {"LocalStyleKept", Svg("<style>rect{fill:url(#g)}</style><g/>"), "", "url(#g)", ""},
      /* elements and attributes outside the allow-lists */
      {"Ping", Svg("<a ping='http://evil/p'><g/></a>"), "evil", "<g", "1 attribute(s)"},
      {"XmlBase", Svg("<g xml:base='javascript:x()//'><rect width='1'/></g>"), "javascript",
       "<rect", "1 attribute(s) that SVG does not define for drawing there: xml:base"},
      {"XhtmlInSvg",
       Svg("<h:iframe srcdoc='&lt;script&gt;x()&lt;/script&gt;'/>"
           "<h:form action='javascript:x()'><h:button formaction='javascript:y()'/></h:form>"
           "<h:img srcset='http://evil/i.png 1x'/><h:video poster='http://evil/p.png'/>"
           "<h:object data='http://evil/o'/><rect width='1'/>"),
       "h:", "<rect",
       "5 element(s) that are no SVG drawing elements: h:form, h:iframe, h:img, h:object, "
       "h:video"},
      {"Handler", Svg("<handler type='application/ecmascript'>x()</handler><g/>"), "ecmascript",
       "<g", "1 script element(s)"},
      {"ShapeAttributeElsewhere", Svg("<ellipse d='M0 0 L1 1' rx='1' ry='1'/><path d='M2 2'/>"),
       "d=\"M0 0 L1", "<path d=", "1 attribute(s) that SVG does not define for drawing there: d"},
      {"IdThatIsNoName", Svg("<g id='a-&gt;b'/><g id='ok.1'/>"), "a-&gt;b", "ok.1",
       "1 id value(s) that are no XML names"},
      {"LinkOnAPath", Svg("<path d='M0 0' xlink:href='#p'/><use xlink:href='#p'/>"),
       "<path d=\"M0 0\" xlink", "<use xlink:href",
       "1 attribute(s) that SVG does not define for drawing there: xlink:href"},
      {"UnknownSvgElement", Svg("<blink><rect width='1'/></blink><g/>"), "blink", "<g",
       "1 element(s) that are no SVG drawing elements: blink"},
      {"ForeignNamespaceDeclaration",
       "<svg xmlns='http://www.w3.org/2000/svg' xmlns:e='http://evil/ns'><g/></svg>", "evil", "<g",
       ""},
      {"Comment", Svg("<!-- javascript:x() --><g/>"), "javascript", "<g", ""},
      {"AnimatedHandler", Svg("<set attributeName='onclick' to='x()'/><g/>"), "<set", "<g",
       "1 reference"},
      {"AnimatedFillKept", Svg("<set attributeName='fill' to='red'/>"), "", "<set", ""},
      {"MotionKept", Svg("<animateMotion path='M0 0 L5 5' dur='1s'/>"), "", "animateMotion", ""},
  };
  for (const Case& c : kCases) {
    // Declared inside the loop so that no output, reason or removal line of one case can satisfy
    // the checks of the next.
    std::string out, why;
    std::vector<std::string> removed;
    // The output means something only on success, so a refusal ends the whole test here and later
    // rows do not run.
    ASSERT_TRUE(SanitizeSvg(c.in, &out, &removed, &why)) << c.name << ": " << why;
    // find() locates an empty string at position 0, so an empty absent would fail the check; such
    // rows skip it.
    if (*c.absent) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << c.name << ": " << out;
    }
    EXPECT_NE(out.find(c.kept), std::string::npos) << c.name << ": " << out;
    if (*c.removal) {
      // Has to be an ASSERT, because the next line reads removed[0]. It also makes a second,
      // unexpected kind of removal fail the case.
      ASSERT_EQ(removed.size(), 1u) << c.name;
      EXPECT_EQ(removed[0].compare(0, strlen(c.removal), c.removal), 0) << c.name << removed[0];
    } else {
      EXPECT_TRUE(removed.empty()) << c.name;
    }
  }
}

/* Ids that are no XML names get names, and every reference to them in
   links, url()s of attributes and of <style> follows; ids that are names
   and other fragments stay as they were. */
TEST(SvgTest, GivesIdsNamesAndTheirReferencesFollow) {
  // Three ids are no names: "a->b", "1st" and "x y". A character that may not stand in a name
  // becomes an underscore, and a bad first character gets one put before it, giving a-_b, _1st and
  // x_y. The ids a-_b and x_y already exist, though they come later in the document, so the new
  // ones become a-_b_2 and x_y_2. This works only if all ids are known before the first is
  // renamed. The colour #123 looks like a fragment but is no reference, so it must stay.
  std::string in =
      Svg("<style>rect { fill: url( '#1st' ) } g { fill: url(#ok) }</style>"
          "<linearGradient id='a-&gt;b'/><linearGradient id='1st' xlink:href='#a-&gt;b'/>"
          "<linearGradient id='a-_b'/><rect id='ok' fill='#123'/>"
          "<rect fill='url(#a-&gt;b)' stroke='url(\"#1st\")'/><use href=' #1st'/>"
          "<use xlink:href='#a-&gt;b'/><g id='x y'/><g id='x_y'/>");
  std::string out, why;
  std::vector<std::string> removed;
  ASSERT_TRUE(SanitizeSvg(in, &out, &removed, &why)) << why;
  for (const char* kept :
       {"url( '#_1st' )", "url(#ok)", "id=\"a-_b\"", "id=\"a-_b_2\"",
        "id=\"_1st\" xlink:href=\"#a-_b_2\"", "fill=\"#123\"", "fill=\"url(#a-_b_2)\"",
        "stroke=\"url(&quot;#_1st&quot;)\"", "href=\"#_1st\"", "<use xlink:href=\"#a-_b_2\"",
        "id=\"x_y_2\"", "id=\"x_y\""})
    EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
  // The old id "a->b" is the one source of an escaped > in this input, so finding none shows that
  // no reference to it was left behind.
  EXPECT_EQ(out.find("&gt;"), std::string::npos) << out;
  ASSERT_EQ(removed.size(), 1u);
  // The three renamed ids share one line, and the space after the digit keeps a count such as 30
  // from matching.
  EXPECT_EQ(removed[0].compare(0, 2, "3 "), 0) << removed[0];
}

TEST(SvgTest, RefusesWhatIsNoSvgDocument) {
  // The two entity rows differ in kind: one nests entities, b expanding to four times the ten
  // letters of a, and the other names a local file. The ATTLIST row is well formed too, but its
  // default would give rect a fill that the text of the element does not show.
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
      "<!DOCTYPE svg [<!ATTLIST rect fill CDATA 'red'>]>"
      "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>",
  };
  for (const char* in : kRefused) {
    std::string out, why;
    std::vector<std::string> removed;
    EXPECT_FALSE(SanitizeSvg(in, &out, &removed, &why)) << in;
    // why starts empty for each input, so this proves that the refusal itself gave a reason.
    EXPECT_FALSE(why.empty());
  }
}

// Tests both limits just outside the allowed range or well beyond it, then shows that the
// attribute limit holds for a single tag and not for the document.
TEST(SvgTest, RefusesWhatParsersWouldSpendTheSquareOn) {
  std::string many;
  // The <= makes one attribute more than the limit: a0 to a512, 513 in all, for a limit of 512.
  // The names must differ, since a repeated attribute is not well-formed XML and would be refused
  // for another reason.
  for (int i = 0; i <= kMaxAttributes; i++) many += " a" + std::to_string(i) + "='1'";
  std::string out, why;
  std::vector<std::string> removed;
  EXPECT_FALSE(SanitizeSvg(Svg("<rect" + many + "/>"), &out, &removed, &why));
  // The text spells out 512, so changing kMaxAttributes means changing this line as well.
  EXPECT_NE(why.find("more than 512 attributes"), std::string::npos) << why;
  std::string spaces;
  // Each g declares a single prefix, so the limit is reached by adding up declarations over the
  // document, not within one tag.
  for (int i = 0; i < 300; i++) spaces += "<g xmlns:p" + std::to_string(i) + "='u:x'/>";
  EXPECT_FALSE(SanitizeSvg(Svg(spaces), &out, &removed, &why));
  EXPECT_NE(why.find("more than 256 XML namespaces"), std::string::npos) << why;
  /* the same number of attributes, spread over two elements, is an image */
  size_t half = many.size() / 2;
  // Moves the cut back to the space before an attribute, so that no attribute is split and the
  // second part still begins with the space needed after "<rect". With 513 attributes the string
  // has 4507 characters; the cut moves from 2253 to 2248, leaving 262 attributes in the first rect
  // and 251 in the second.
  half = many.rfind(' ', half);
  EXPECT_TRUE(
      SanitizeSvg(Svg("<rect" + many.substr(0, half) + "/><rect" + many.substr(half) + "/>"), &out,
                  &removed, &why))
      << why;
}

TEST(SvgTest, MostAttributesCountsAsAParserReads) {
  // Attributes need no space between them: a closing quote or a slash ends one as well. In the
  // body and html row the merged count is a, d and e, which beats the two of p, while bodyx is a
  // different name and its tags are counted singly. A '<' followed by a space or a digit opens no
  // tag.
  const struct {
    const char* text;
    int most;
  } kCases[] = {
      {"no tag at all", 0},
      {"<p a b c>", 3},
      {"<p a='1'b=\"2\" c=3 d>", 4},
      {"<p a=\"x>y\" b>", 2},
      {"</p a b>", 2},
      {"<p/a/b>", 2},
      {"<rect x = \"1\" y = '2'/>", 2},
      {"<p a b", 2},                    /* cut short: the parser still read both */
      {"<p title=\"<b a1 a2 a3\">", 3}, /* the '<' inside a value counts too */
      {"<p x='<q ' a b c>", 4},
      {"<body a><p b c></p><body d><html e>", 3}, /* body and html merge */
      {"<bodyx a><bodyx b>", 1},
      {"a < b and c<3", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(MostAttributes(c.text), c.most) << c.text;
  // The name a is repeated on purpose: duplicates count, as a parser has to read each one. Past
  // the limit the exact value is not promised, so the test asks only for more than 1024.
  EXPECT_GT(MostAttributes("<p" + Repeat(" a", 2000) + ">", 1024), 1024);
  // Each tag has a single attribute, so only the running total over all body tags can pass the
  // limit.
  EXPECT_GT(MostAttributes(Repeat("<body a>", 2000), 1024), 1024);
}

/* The most attributes any element of gumbo's tree holds. */
int MostInTree(const GumboNode* n) {
  // GumboNode keeps its contents in a union, and v.element is valid for these two types alone.
  // Text, comments and the like hold no attributes and count as 0.
  if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) return 0;
  int most = int(n->v.element.attributes.length);
  // Recurses once per level of the tree, which stays shallow for the short texts parsed here.
  for (unsigned i = 0; i < n->v.element.children.length; i++)
    most = std::max(most, MostInTree(static_cast<const GumboNode*>(n->v.element.children.data[i])));
  return most;
}

/* The pre-scan is an upper bound of what the HTML parser builds, on tag
   soup made of the characters that steer its tag states. */
TEST(SvgTest, MostAttributesIsAnUpperBoundForTheHtmlParser) {
  // Mixes single characters with whole openings such as "<body" and "<script>", so that random
  // joins often reach merged tags, raw script text, comments and unfinished quotes.
  const std::string pieces[] = {"<",     ">",  "/",        "\"",   "'",  "=",  " ",
                                "a",     "b",  "!--",      "-->",  "\n", "<p", "<body",
                                "<html", "</", "<script>", "<svg", "x"};
  // The fixed seed makes the generator yield the same sequence on every run, so a failing text can
  // be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 3000; round++) {
    std::string text;
    for (int i = 0; i < 60; i++) text += pieces[pick(rng)];
    // gumbo_parse reads up to the first NUL; no piece contains one, so both sides see the same
    // text.
    GumboOutput* out = gumbo_parse(text.c_str());
    int real = MostInTree(out->root);
    // Freed before the assertion, which leaves the function on failure and would otherwise leak
    // the tree. The count has already been copied into real.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    // Greater is allowed, not just equal: the scan also follows a '<' inside a comment, a script
    // or an attribute value, where the parser builds no element.
    ASSERT_GE(MostAttributes(text), real) << text;
  }
}

}  // namespace
}  // namespace pub
