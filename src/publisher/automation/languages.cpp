/*
** The ISO 639 table (languages.h): binary searches in the sorted arrays
** that languages_gen writes at build time; and the grammar of language
** tags, whose primary subtag the table judges.
*/
#include "publisher/automation/languages.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <iterator>
#include <vector>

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

/* ---- language tags: the grammar of well-formed tags ---------------- */

/* Tags that the grammar does not describe but that are well-formed all the
   same (the grandfathered registrations). */
static const char* const kGrandfathered[] = {
    "en-GB-oed", "i-ami",     "i-bnn",     "i-default",  "i-enochian",  "i-hak",  "i-klingon",
    "i-lux",     "i-mingo",   "i-navajo",  "i-pwn",      "i-tao",       "i-tay",  "i-tsu",
    "sgn-BE-FR", "sgn-BE-NL", "sgn-CH-DE", "art-lojban", "cel-gaulish", "no-bok", "no-nyn",
    "zh-guoyu",  "zh-hakka",  "zh-min",    "zh-min-nan", "zh-xiang"};

/* Splits a tag at '-' into subtags; false when a subtag is empty, longer
   than 8 characters or holds anything but ASCII letters and digits. */
static bool SplitSubtags(const std::string& tag, std::vector<std::string>* out) {
  size_t start = 0;
  while (true) {
    size_t end = tag.find('-', start);
    std::string sub = tag.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (sub.empty() || sub.size() > 8) return false;
    for (char c : sub) {
      if (!IsAlnum(c)) return false;
    }
    out->push_back(sub);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

static bool AllAlpha(const std::string& s) {
  for (char c : s) {
    if (!IsAlpha(c)) return false;
  }
  return true;
}

static bool AllDigit(const std::string& s) {
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

static bool IsX(const std::string& s) { return s == "x" || s == "X"; }

/* "x" followed by at least one subtag of 1 to 8 characters, up to the end. */
static bool PrivateUseOk(const std::vector<std::string>& subs, size_t i) {
  return i < subs.size() && IsX(subs[i]) && i + 1 < subs.size();
}

/* The primary language and up to three extended language subtags; returns
   the index after them, or 0 when the first subtag is no language. */
static size_t SkipLanguage(const std::vector<std::string>& subs) {
  const std::string& lang = subs[0];
  if (!AllAlpha(lang) || lang.size() < 2) return 0;
  size_t i = 1;
  if (lang.size() <= 3) {
    for (int ext = 0; ext < 3 && i < subs.size() && subs[i].size() == 3 && AllAlpha(subs[i]);
         ext++) {
      i++;
    }
  }
  return i;
}

static bool IsVariant(const std::string& s) {
  return s.size() >= 5 || (s.size() == 4 && IsDigit(s[0]));
}

/* Extensions: a singleton (not x) and one or more subtags of 2 to 8
   characters each; returns the index after them, or 0 when malformed. */
static size_t SkipExtensions(const std::vector<std::string>& subs, size_t i) {
  while (i < subs.size() && subs[i].size() == 1 && !IsX(subs[i])) {
    size_t start = ++i;
    while (i < subs.size() && subs[i].size() >= 2) i++;
    if (i == start) return 0;
  }
  return i;
}

bool IsWellFormedLanguageTag(const std::string& tag) {
  for (const char* g : kGrandfathered) {
    if (strcasecmp(g, tag.c_str()) == 0 && strlen(g) == tag.size()) return true;
  }
  std::vector<std::string> subs;
  if (!SplitSubtags(tag, &subs)) return false;
  if (IsX(subs[0])) return PrivateUseOk(subs, 0);
  size_t i = SkipLanguage(subs);
  if (i == 0) return false;
  if (i < subs.size() && subs[i].size() == 4 && AllAlpha(subs[i])) i++; /* script */
  if (i < subs.size() &&
      ((subs[i].size() == 2 && AllAlpha(subs[i])) || (subs[i].size() == 3 && AllDigit(subs[i])))) {
    i++; /* region */
  }
  while (i < subs.size() && IsVariant(subs[i])) i++;
  i = SkipExtensions(subs, i);
  if (i == 0) return false;
  return i == subs.size() || PrivateUseOk(subs, i);
}

bool IsLanguageTag(const std::string& tag) {
  if (!IsWellFormedLanguageTag(tag)) return false;
  return IsIso639Code(tag.substr(0, tag.find('-')));
}

std::string LikelyLanguageTag(const std::string& tag) {
  std::string code = Iso639CodeFor(tag);
  if (!code.empty()) return code;
  std::string dashed = tag;
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  return dashed != tag && IsLanguageTag(dashed) ? dashed : "";
}

}  // namespace pub
