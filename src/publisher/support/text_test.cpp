/*
** The engine's text helpers: HTML's white space, ASCII-only case,
** hexadecimal digits and well-formed UTF-8.
*/
#include "publisher/support/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, TrimLowerHex) {
  EXPECT_EQ(pub::Trim(" \t\r\n\fa b\f\n"), "a b");
  EXPECT_EQ(pub::Trim("\v x"), "\v x") << "a vertical tab is no HTML white space";
  EXPECT_EQ(pub::Trim("   "), "");
  EXPECT_EQ(pub::Lower("AbC-\xC3\x89"), "abc-\xC3\x89") << "ASCII letters only";
  const char kHex[] = "09afAFgG/:";
  const int kValues[] = {0, 9, 10, 15, 10, 15, -1, -1, -1, -1};
  for (int i = 0; kHex[i]; i++) EXPECT_EQ(pub::HexValue(kHex[i]), kValues[i]) << kHex[i];
}

TEST(TextTest, WellFormedUtf8) {
  struct {
    std::string text;
    bool ok;
  } const kCases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true}, /* U+10FFFF */
      {std::string("a\0b", 3), true},
      {"\xC3", false},                 /* cut short */
      {"\xC0\xAF", false},             /* overlong '/' */
      {"\xE0\x80\xAF", false},         /* overlong */
      {"\xED\xA0\x80", false},         /* a surrogate */
      {"\xF4\x90\x80\x80", false},     /* above U+10FFFF */
      {"\xF8\x88\x80\x80\x80", false}, /* five bytes */
      {"\x80", false},                 /* a continuation byte alone */
      {"\xC3\x28", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::IsUtf8(c.text), c.ok) << c.text;
}

/* Decoding gives one U+FFFD per maximal ill-formed subpart, so that text
   drawn or measured from it has as many characters as a reader shows. */
TEST(TextTest, CodePointsWithOneReplacementPerIllFormedPart) {
  struct {
    std::string text;
    std::u32string cps;
  } const kCases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00e9\u20ac\U0001F600"},
      {"\xC3", U"\ufffd"},
      {"\xE2\x82", U"\ufffd"},           /* cut short: one part */
      {"\xE2\x82x", U"\ufffdx"},
      {"\xC0\xAF", U"\ufffd\ufffd"},      /* C0 is never a lead byte */
      {"\xE0\x80\xAF", U"\ufffd\ufffd\ufffd"}, /* overlong: 80 is not after E0 */
      {"\xED\xA0\x80", U"\ufffd\ufffd\ufffd"}, /* a surrogate */
      {"\xF4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
      {"\xF0\x9F\x98", U"\ufffd"},
      {"\x80\x80", U"\ufffd\ufffd"},
  };
  for (const auto& c : kCases) {
    std::u32string got;
    for (size_t i = 0; i < c.text.size();) got += pub::NextCodePoint(c.text, &i);
    EXPECT_TRUE(got == c.cps) << c.text;
  }
}

}  // namespace
