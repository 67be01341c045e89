/*
** The author's sorted form (creator.h): a conservative reading of a
** personal name, the word lists below its only knowledge.
*/
#include "publisher/write/creator.h"

#include <vector>

#include "publisher/support/text.h"

namespace pub {
namespace {

/* Words that make a name no plain "First Last": particles, whose place in
   the sorted form differs by language and family; suffixes; words naming
   a group or a company. Compared in lower case. */
const char* const kNotPlain[] = {
    "van",     "von",     "de",         "der",        "den",       "del",        "della",
    "di",      "da",      "du",         "le",         "la",        "ten",        "ter",
    "bin",     "ibn",     "al",         "el",         "st",        "jr",         "sr",
    "ii",      "iii",     "iv",         "team",       "project",   "group",      "inc",
    "ltd",     "corp",    "company",    "foundation", "community", "developers", "contributors",
    "authors", "society", "university", "press",      "the",       "and"};

/* Whether word is a run of letters (any non-ASCII character counts as
   one), '-' and '\'' only between letters, beginning with a capital or a
   non-ASCII letter; an initial ("F.") when initial is allowed. */
bool NameWord(const std::string& w, bool initial) {
  if (initial && w.size() == 2 && w[1] == '.') return w[0] >= 'A' && w[0] <= 'Z';
  if (w.empty() || !((w[0] >= 'A' && w[0] <= 'Z') || (w[0] & 0x80))) return false;
  for (size_t i = 0; i < w.size(); i++) {
    char c = w[i];
    bool inner =
        (c == '-' || c == '\'') && i > 0 && i + 1 < w.size() && w[i + 1] != '-' && w[i + 1] != '\'';
    if (!IsAlpha(c) && !(c & 0x80) && !inner) return false;
  }
  std::string lower = Lower(w);
  for (const char* p : kNotPlain)
    if (lower == p) return false;
  return true;
}

}  // namespace

std::string FileAsOf(const std::string& name) {
  std::vector<std::string> words;
  std::string w;
  for (size_t i = 0; i <= name.size(); i++) {
    if (i < name.size() && !IsSpace(name[i])) {
      w.push_back(name[i]);
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (words.size() < 2 || words.size() > 3) return "";
  for (size_t k = 0; k < words.size(); k++)
    if (!NameWord(words[k], k > 0 && k + 1 < words.size())) return "";
  std::string given = words[0];
  for (size_t k = 1; k + 1 < words.size(); k++) given += " " + words[k];
  return words.back() + ", " + given;
}

std::string CreatorFileAs(const std::string& name, const std::string& file_as) {
  if (!file_as.empty() && Trim(file_as) != Trim(name)) return file_as;
  std::string turned = FileAsOf(name);
  return turned.empty() ? file_as : turned;
}

}  // namespace pub
