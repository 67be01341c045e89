/*
** The element table asked by written element name: the questions the split
** asks of the XHTML it reads back.
*/
#include "publisher/intake/elements.h"

#include <gtest/gtest.h>

namespace {

TEST(ElementsTest, WrittenNames) {
  const struct {
    const char* name;
    int heading;
    bool repeatable;
  } kCases[] = {
      {"h1", 1, false},     {"h6", 6, false},        {"H1", 0, false}, /* XHTML is lower case */
      {"h7", 0, false},     {"hr", 0, false},        {"", 0, false},
      {"div", 0, true},     {"section", 0, true},    {"body", 0, true},
      {"tbody", 0, true},   {"blockquote", 0, true}, {"DIV", 0, false},
      {"ol", 0, false},     {"dl", 0, false},        {"tr", 0, false}, /* numbers, pairs, rows */
      {"figure", 0, false}, {"p", 0, false},         {"svg", 0, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(pub::HeadingLevel(c.name), c.heading) << c.name;
    EXPECT_EQ(pub::IsRepeatableWrapper(c.name), c.repeatable) << c.name;
  }
}

TEST(ElementsTest, BlankIsHtmlWhiteSpace) {
  EXPECT_TRUE(pub::IsBlank(""));
  EXPECT_TRUE(pub::IsBlank(" \t\r\n\f"));
  EXPECT_FALSE(pub::IsBlank(" x "));
  EXPECT_FALSE(pub::IsBlank("\xc2\xa0")) << "a no-break space is text";
  EXPECT_FALSE(pub::IsBlank("\v"));
}

}  // namespace
