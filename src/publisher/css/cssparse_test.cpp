/*
** Tests of the CSS parser: rules and declarations with the syntax's error
** recovery, URLs and bad tokens, and writing tokens back without changing
** their meaning.
*/
#include "publisher/css/cssparse.h"

#include <gtest/gtest.h>

namespace {

using pub::css::Declaration;
using pub::css::Range;
using pub::css::Tok;
using pub::css::Tokenize;
using pub::css::TokenList;

/* Declarations of a block as "name=value" (with "!" when important), and
   how many were dropped. */
std::string Decls(const char* css, int* dropped) {
  TokenList t = Tokenize(css);
  std::string out;
  *dropped = 0;
  // Each value is a range of token indexes into t, so t must outlive the loop and be the list
  // handed to AppendTokens.
  for (const Declaration& d : pub::css::ParseDeclarations(t, t.all(), dropped)) {
    std::string v;
    pub::css::AppendTokens(t, d.value, &v);
    out += (out.empty() ? "" : "|") + d.name + "=" + v + (d.important ? "!" : "");
  }
  return out;
}

// The count is checked beside the text because a dropped declaration leaves no trace in the joined
// string. In the fourth case @foo ends at its ";" but @b ends at its "}", so z is still read
// without a ";" before it, and the y inside the block is not taken for a declaration.
TEST(CssParseTest, DeclarationsRecoverAtTheNextSemicolon) {
  struct {
    const char* css;
    const char* decls;
    int dropped;
  } const kCases[] = {
      {"color: red; colr; margin: 0", "color=red|margin=0", 1},
      {"COLOR : Red ! IMPORTANT ;", "color=Red!", 0},
      {"a: f(1;2) [x;y]; b: 3", "a=f(1;2) [x;y]|b=3", 0},
      {"@foo bar; x: 1; @b { y: 2 } z: 3", "x=1|z=3", 2},
      {": 1; 5px: 2; y: 2", "y=2", 2},
      {"z:; w:  ; v: 1", "v=1", 2},
      {"--Custom: {a} ; q: 1 /* c */ 2", "--Custom={a}|q=1 2", 0},
      /* a bad string ends at the line end, its declaration at the ';' */
      {"color: \"open\nmargin: 0; p: 1", "color=\"open margin: 0|p=1", 0},
      {";;; ", "", 0},
  };
  // In the bad string case the tokenizer stops before the "\n" without consuming it. The line
  // break then becomes a white space token, written as one blank, and "margin: 0" stays part of
  // color's value.
  for (const auto& c : kCases) {
    // Needs no initial value, since Decls stores 0 in it before parsing.
    int dropped;
    EXPECT_EQ(Decls(c.css, &dropped), c.decls) << c.css;
    EXPECT_EQ(dropped, c.dropped) << c.css;
  }
}

TEST(CssParseTest, RulesOfAStylesheet) {
  // The "<!--" and "-->" stand where a rule would begin; unless skipped, as top_level asks, they
  // would be read into the prelude that follows. The last rule, d, is left open on purpose.
  TokenList t = Tokenize(
      "<!-- a , b { x: 1 } --> @import \"i.css\" screen; @media print { c { y: 2 } }\n"
      "d { z: 3 ");
  int dropped = 0;
  std::vector<pub::css::Rule> rules = pub::css::ParseRules(t, t.all(), true, &dropped);
  // An assertion that ends the test, because rules[0] to rules[3] are indexed below.
  ASSERT_EQ(rules.size(), 4u);
  std::string prelude;
  pub::css::AppendTokens(t, rules[0].prelude, &prelude);
  EXPECT_EQ(prelude, "a , b");
  EXPECT_FALSE(rules[0].at);
  EXPECT_TRUE(rules[1].at);
  EXPECT_EQ(rules[1].name, "import");
  EXPECT_FALSE(rules[1].has_block);
  EXPECT_EQ(rules[2].name, "media");
  int inner_dropped = 0;
  // A block is a range of the same token list, so the nested rules are parsed from t itself, with
  // top_level false because this is no longer the stylesheet's own level.
  EXPECT_EQ(pub::css::ParseRules(t, rules[2].block, false, &inner_dropped).size(), 1u);
  /* a block the input ends inside still counts, as the syntax says */
  EXPECT_TRUE(rules[3].has_block);
  EXPECT_EQ(dropped, 0);
  /* a prelude that never reaches its block is no rule */
  TokenList cut = Tokenize("a { x: 1 } b, c");
  // dropped still holds the 0 checked above, so the 1 expected next stands for "b, c" alone.
  EXPECT_EQ(pub::css::ParseRules(cut, cut.all(), true, &dropped).size(), 1u);
  EXPECT_EQ(dropped, 1);
}

TEST(CssParseTest, BadTokensAndUrls) {
  struct {
    const char* css;
    bool bad;
  } const kCases[] = {
      {"1px solid red", false},
      {"f(a, [b])", false},
      {"'cut\n", true},
      {"url(a b)", true},
      {"a)", true},
      {"f(a", true},
      {"{x}", true},
      {"x]", true},
  };
  // Balance alone does not decide: "{x}" is closed and still bad. In "f(a" the function is never
  // closed, so its match is the token count, 2, and not the index of a closing token.
  for (const auto& c : kCases) {
    TokenList t = Tokenize(c.css);
    EXPECT_EQ(pub::css::HasBadTokens(t, t.all()), c.bad) << c.css;
  }
  // White space counts as tokens here: url(a.png) is token 0, the second url( is token 2 with its
  // ")" at 6, src( is 8 and rgb( is 12. Hence next + 1 below steps over one blank to the next
  // function.
  TokenList t = Tokenize("url(a.png) url( 'b c' ) src(\"d\") rgb(1)");
  std::string url;
  int next = 0;
  ASSERT_TRUE(pub::css::UrlAt(t, 0, &url, &next));
  EXPECT_EQ(url, "a.png");
  EXPECT_EQ(next, 1);
  ASSERT_TRUE(pub::css::UrlAt(t, 2, &url, &next));
  EXPECT_EQ(url, "b c");
  ASSERT_TRUE(pub::css::UrlAt(t, next + 1, &url, &next));
  EXPECT_EQ(url, "d");
  EXPECT_FALSE(pub::css::UrlAt(t, next + 1, &url, &next));
}

/* Selector lists of Selectors Level 4 parse; what a reading system drops
   as invalid does not. */
TEST(CssParseTest, SelectorLists) {
  // The nth forms arrive as quite different tokens. "2n+1" is a dimension with unit "n" and the
  // number "+1", "-n + 3" is an identifier, a "+" and a number, and "+n-1" is a "+" followed by
  // the single identifier "n-1".
  const char* const kValid[] = {
      "p",
      "*",
      "ol.arabic > li + li ~ li",
      "div  p , h1.title",
      ".a.b#c:hover::before",
      "a:not(.x, [href]):is(p, div) :where(span)",
      "section:has(> h1, + p)",
      "li:nth-child(2n+1)",
      "li:nth-child( -n + 3 of .item, p)",
      "li:nth-last-of-type(odd):nth-of-type(EVEN):nth-child(5):nth-child(+n-1)",
      "[href] [lang|=en] [class~=a] [href^=\"http\"] [href$='.pdf' i] [title*=x s]",
      "svg|rect, *|*, |p, ns|*, [xlink|href], [*|lang], [ |title ]",
      "p::first-line, p:first-letter, a::after:hover, ::selection",
      ":lang(en, \"de\"), :dir(rtl), ::part(label), :host(.dark)",
      "h1/**/.a, h2 /* c */ > h3",
  };
  const char* const kInvalid[] = {
      "ol.1",
      "#1a",
      "a,",
      ", a",
      "a > > b",
      "a >",
      "p..x",
      "a b:",
      "[1=x]",
      "[a=1]",
      "[a==b]",
      "[a=b x]",
      "[a=b",
      "li:nth-child(2 n)",
      "li:nth-child(n of)",
      "li:nth-of-type(2n of p)",
      ":not()",
      ":has()",
      "p::before.x",
      "a/**/b",
      "a { b",
      "@media",
      "a;b",
      "a & b",
      "p:(x)",
  };
  /* valid, but not read by epubcheck's parser */
  const char* const kLevel4Only[] = {
      "li:nth-child(2n+1 of .k)",
      ":is(p, div)",
      "a:not(.x, [href])",
      ":not(a b)",
      ":not(.a.b)",
      ":where(p.x)",
      ":is(p > a)",
      "section:has(> h1)",
      "[href$='.pdf' i]",
      "[title*=x s]",
      ":host(.dark)",
      ":lang(en, \"de\")",
  };
  for (const char* sel : kValid) {
    TokenList t = Tokenize(sel);
    EXPECT_TRUE(pub::css::IsSelectorList(t, t.all())) << sel;
  }
  for (const char* sel : kLevel4Only) {
    TokenList t = Tokenize(sel);
    // Checked first, so that the refusal below is due to the Level 3 limits and not to a malformed
    // selector.
    EXPECT_TRUE(pub::css::IsSelectorList(t, t.all())) << sel;
    EXPECT_FALSE(pub::css::IsLevel3SelectorList(t, t.all())) << sel;
  }
  /* and what it reads of the functional forms */
  for (const char* sel : {":not(.a)", ":not(:not(p))", ":not([a=b])", ":has(h1 + p)", ":is(p)",
                          ":lang(en)", ":nth-child( odd )", "li:nth-child(-n + 3)", "::part(a b)",
                          "*|*", "a::after:hover", ":dir(rtl) .x"}) {
    TokenList t = Tokenize(sel);
    EXPECT_TRUE(pub::css::IsLevel3SelectorList(t, t.all())) << sel;
  }
  for (const char* sel : kInvalid) {
    TokenList t = Tokenize(sel);
    EXPECT_FALSE(pub::css::IsSelectorList(t, t.all())) << sel;
  }
  /* nesting beyond the limit does not parse; no deep recursion */
  std::string open, close;
  // The brackets balance, so depth is the only reason for this selector to be refused.
  for (int i = 0; i < 100000; i++) open += ":not(", close += ")";
  TokenList t = Tokenize(open + "p" + close);
  EXPECT_FALSE(pub::css::IsSelectorList(t, t.all()));
  TokenList shallow = Tokenize(":not(:not(:not(p)))");
  EXPECT_TRUE(pub::css::IsSelectorList(shallow, shallow.all()));
}

TEST(CssWriteTest, TokensWrittenBackReadTheSame) {
  struct {
    const char* css;
    const char* out;
  } const kCases[] = {
      {"a  /* c */\n\t b", "a b"},
      {"a/**/b", "a/**/b"},
      {"posit\\69on", "posit\\69on"},
      {"'q\"' url( x )", "'q\"' url( x )"},
      /* what the input ended inside is closed, so nothing after it joins it */
      {"'open", "\"open\""},
      {"'ab\\'", "\"ab'\""},
      {"url(x", "url(\"x\")"},
      {"a\\", "a\xEF\xBF\xBD"},
      {"a\\\\", "a\\\\"},
      {"'\\1 x\\7f", "\"\\1 x\\7f \""},
  };
  // An unclosed string or url is rebuilt from its value, which is why 'open comes back in double
  // quotes. A lone backslash at the end becomes U+FFFD before tokenizing, while two are a complete
  // escape and stay.
  for (const auto& c : kCases) {
    TokenList t = Tokenize(c.css);
    std::string out;
    pub::css::AppendTokens(t, t.all(), &out);
    EXPECT_EQ(out, c.out) << c.css;
  }
  // an empty comment keeps two identifiers from becoming one
  TokenList t = Tokenize("a/**/b");
  std::string out;
  pub::css::AppendTokens(t, t.all(), &out);
  EXPECT_EQ(Tokenize(out).tokens.size(), 2u);
  std::string url;
  pub::css::AppendUrl("a\"b\\c\nd", &url);
  // The blank after "\a" ends the escape. Without it the "d" would be taken as another hexadecimal
  // digit, giving U+00AD in place of a line feed and a "d".
  EXPECT_EQ(url, "url(\"a\\\"b\\\\c\\a d\")");
  TokenList back = Tokenize(url);
  // A quoted argument makes url( a function token, so the three are the function, the string and
  // ")"; the string's value, at index 1, has its escapes undone.
  ASSERT_EQ(back.tokens.size(), 3u);
  EXPECT_EQ(back.value(1), "a\"b\\c\nd");
}

}  // namespace
