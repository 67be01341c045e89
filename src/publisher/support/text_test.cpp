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

}  // namespace
