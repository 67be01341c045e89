/*
** The ISO 639 table (languages.h): binary searches in the sorted arrays
** that languages_gen writes at build time.
*/
#include "publisher/automation/languages.h"

#include <string.h>

#include <algorithm>
#include <iterator>

#include "publisher/support/text.h"

namespace pub {
namespace {

struct LanguageName {
  const char* name; /* in lower case */
  const char* code;
};

#include "languages_table.inc"

bool Less(const char* a, const std::string& b) { return strcmp(a, b.c_str()) < 0; }

}  // namespace

bool IsIso639Code(const std::string& code) {
  if (code.size() < 2 || code.size() > 3) return false;
  std::string key = Lower(code);
  const char* const* it = std::lower_bound(std::begin(kCodes), std::end(kCodes), key, Less);
  return it != std::end(kCodes) && key == *it;
}

std::string Iso639CodeFor(const std::string& name) {
  std::string key = Lower(Trim(name));
  const LanguageName* it = std::lower_bound(
      std::begin(kNames), std::end(kNames), key,
      [](const LanguageName& n, const std::string& k) { return strcmp(n.name, k.c_str()) < 0; });
  return it != std::end(kNames) && key == it->name ? it->code : "";
}

}  // namespace pub
