/*
** Tests of the ISO 639 table generated from iso-codes: codes of each part
** of the standard are known, names lead to their codes, and nothing else
** passes.
*/
#include "publisher/automation/languages.h"

#include <gtest/gtest.h>

namespace {

TEST(LanguagesTest, CodesOfEveryPartAreKnown) {
  const struct {
    const char* code;
    bool known;
  } kCases[] = {
      {"en", true},  {"EN", true},  {"eng", true},  /* ISO 639-1 and 639-3 */
      {"fre", true}, {"fra", true},                 /* 639-2 bibliographic and terminology */
      {"art", true}, {"mul", true}, {"und", true},  /* collective and special codes */
      {"qaa", true}, {"qtz", true}, {"qzz", false}, /* the local-use range is qaa-qtz */
      {"tlh", true}, {"zh", true},  {"yue", true},   {"xx", false},      {"zz", false},
      {"e", false},  {"", false},   {"engl", false}, {"english", false}, {"en-", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::IsIso639Code(c.code), c.known) << c.code;
}

TEST(LanguagesTest, NamesLeadToTheirCodes) {
  const struct {
    const char* name;
    const char* code;
  } kCases[] = {
      {"english", "en"},   {"English", "en"}, {" FRENCH ", "fr"}, {"German", "de"},
      {"Castilian", "es"}, /* an alternative name of ISO 639-2 */
      {"Klingon", "tlh"},  /* no two-letter code */
      {"Englisch", ""},    {"", ""},          {"xx", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::Iso639CodeFor(c.name), c.code) << c.name;
}

}  // namespace
