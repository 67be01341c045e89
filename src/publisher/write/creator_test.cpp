/*
** The author's sorted form: names plainly "First Last" turned round, every
** other name left as given.
*/
#include "publisher/write/creator.h"

#include <gtest/gtest.h>

namespace {

TEST(CreatorTest, PlainNamesTurnedRound) {
  const struct {
    const char* name;
    const char* file_as; /* "" when the name is kept as given */
  } kCases[] = {
      {"Ada Lovelace", "Lovelace, Ada"},
      {"  Mary   Wollstonecraft  Shelley ", "Shelley, Mary Wollstonecraft"},
      {"John F. Kennedy", "Kennedy, John F."},
      {"Jean-Luc O'Brien", "O'Brien, Jean-Luc"},
      {"\xC3\x89mile Zola", "Zola, \xC3\x89mile"},
      /* kept as given */
      {"Plato", ""},
      {"", ""},
      {"Lovelace, Ada", ""},
      {"Ludwig van Beethoven", ""},
      {"Charles De Gaulle", ""},
      {"Martin Luther King Jr.", ""},
      {"Sammy Davis Jr", ""},
      {"John Smith III", ""},
      {"J. R. R. Tolkien", ""},
      {"Ada F.", ""},
      {"The Debian Project", ""},
      {"Debian Developers", ""},
      {"Ada and Bob", ""},
      {"ada lovelace", ""},
      {"R2 D2", ""},
      {"Ada -Lovelace", ""},
      {"Ada Lovelace-", ""},
      {"\xE5\xAD\x94\xE5\xAD\x90", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::FileAsOf(c.name), c.file_as) << c.name;
}

/* The project's own sorted form wins, unless it is the name as shown. */
TEST(CreatorTest, ProjectFileAsWinsUnlessItIsTheName) {
  EXPECT_EQ(pub::CreatorFileAs("Ada Lovelace", ""), "Lovelace, Ada");
  EXPECT_EQ(pub::CreatorFileAs("Ada Lovelace", "Ada Lovelace "), "Lovelace, Ada");
  EXPECT_EQ(pub::CreatorFileAs("Ada Lovelace", "Byron, Ada"), "Byron, Ada");
  EXPECT_EQ(pub::CreatorFileAs("Ludwig van Beethoven", "Ludwig van Beethoven"),
            "Ludwig van Beethoven");
  EXPECT_EQ(pub::CreatorFileAs("Plato", ""), "");
}

}  // namespace
