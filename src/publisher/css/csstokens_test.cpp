/*
** The CSS tokenizer: the tokens the syntax defines, and blocks matched with
** their own closers.
*/
#include "publisher/css/csstokens.h"

#include <gtest/gtest.h>

namespace {

using pub::css::Tok;
using pub::css::Tokenize;
using pub::css::TokenList;

/* The tokens as one line: "ident:a ws : ..." */
std::string Describe(const TokenList& t) {
  static const char* const kNames[] = {"ident", "fn",      "at",    "hash", "str", "bad-str",
                                       "url",   "bad-url", "delim", "num",  "pct", "dim",
                                       "ws",    "<!--",    "-->",   ":",    ";",   ",",
                                       "[",     "]",       "(",     ")",    "{",   "}"};
  std::string out;
  for (int i = 0; i < int(t.tokens.size()); i++) {
    const pub::css::Token& k = t.tokens[i];
    if (!out.empty()) out += ' ';
    if (k.after_comment) out += '/';
    out += kNames[int(k.type)];
    if (k.type == Tok::kHash && k.id_hash) out += "-id";
    std::string value = t.value(i);
    if (!value.empty()) out += ":" + value;
  }
  return out;
}

TEST(CssTokenizeTest, TokensAsTheSyntaxDefinesThem) {
  struct {
    const char* css;
    const char* tokens;
  } const kCases[] = {
      {"a{color:red}", "ident:a { ident:color : ident:red }"},
      /* escapes: hexadecimal with the one blank after it, any other character */
      {"posit\\69on \\31 0x \\:", "ident:position ws ident:10x ws ident::"},
      {"\\0", "ident:\xEF\xBF\xBD"},
      /* url(): unquoted is one token, quoted a function, blanks inside bad */
      {"url( x.png )", "url:x.png"},
      {"url(\"x\")", "fn:url str:x )"},
      {"url(a b) url(a\"b) url(a(b)", "bad-url ws bad-url ws bad-url"},
      {"u\\72l(http://e/x)", "url:http://e/x"},
      {"URL(x)", "url:x"},
      /* strings: cut by a line end, continued by an escaped one */
      {"'ab\ncd'", "bad-str ws ident:cd str"},
      {"'a\\\nb' \"q\\\"\"", "str:ab ws str:q\""},
      {"'open", "str:open"},
      /* comments separate tokens and are remembered */
      {"a/**/b /* c */ d/*", "ident:a /ident:b ws /ws ident:d"},
      {"1.5em 50% -2 +.5 1e3 2n", "dim:em ws pct ws num ws num ws num ws dim:n"},
      {"#1a #a #-b", "hash:1a ws hash-id:a ws hash-id:-b"},
      {"<!-- --> -x --y", "<!-- ws --> ws ident:-x ws ident:--y"},
      {"@media @ !", "at:media ws delim:@ ws delim:!"},
      {"a\r\nb\fc", "ident:a ws ident:b ws ident:c"},
      {"x\x01y", "ident:x\xEF\xBF\xBDy"},
      {"x\xEF\xBF\xBFy", "ident:x\xEF\xBF\xBDy"},
      {"caf\xC3\xA9 \\\xC3\xA9", "ident:caf\xC3\xA9 ws ident:\xC3\xA9"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Describe(Tokenize(c.css)), c.tokens) << c.css;
}

/* Bytes that are no UTF-8 become U+FFFD, one per maximal ill-formed
   subpart, as a reading system decodes them: an escape or a string never
   swallows a quote the reading system sees. */
TEST(CssTokenizeTest, IllFormedUtf8AsAReadingSystemDecodesIt) {
  const std::string R = "\xEF\xBF\xBD";
  struct {
    std::string in, text;
  } const kCases[] = {
      {"a\xC0"
       "b",
       "a" + R + "b"},
      {"\xC0\xAF", R + R}, /* overlong lead, then a lone continuation */
      {"\xE2\x82", R},     /* cut at the end */
      {"\xE2\x82x", R + "x"},
      {"\xED\xA0\x80", R + R + R}, /* a surrogate */
      {"\xE0\x80\x80", R + R + R}, /* overlong */
      {"\xF0\x9F\x98x", R + "x"},
      {"\xF4\x90\x80\x80", R + R + R + R}, /* above U+10FFFF */
      {"\xF5\xFF\x80", R + R + R},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBE\xEF\xBF\xBD", R + R},
  };
  for (const auto& c : kCases) EXPECT_EQ(Tokenize(c.in).text, c.text) << c.in;
  /* the string closes at the quote after the escaped bad byte */
  EXPECT_EQ(Describe(Tokenize("p{c:\"\\\xC0\"}*{x:y}")),
            "ident:p { ident:c : str:" + R + " } delim:* { ident:x : ident:y }");
}

TEST(CssTokenizeTest, BlocksMatchTheirOwnCloserOnly) {
  /* a '}' inside parentheses is a plain token: the '(' runs to the end */
  TokenList t = Tokenize("a{b:f(1}c)}d[");
  ASSERT_EQ(t.tokens.size(), 12u);
  EXPECT_EQ(t.match(1), 9);   /* { ... } */
  EXPECT_EQ(t.match(4), 8);   /* f( ... ) holds the first } */
  EXPECT_EQ(t.match(11), 12); /* [ never closed */
  EXPECT_EQ(t.match(0), -1);
  /* blocks of more tokens than a token's own span field holds */
  TokenList big = Tokenize("[(" + std::string(3000000, ',') + ")" + std::string(10, ',') + "]{");
  ASSERT_EQ(big.tokens.size(), 3000015u);
  EXPECT_EQ(big.match(0), 3000013);
  EXPECT_EQ(big.match(1), 3000002);
  EXPECT_EQ(big.match(3000014), 3000015);
}

}  // namespace
