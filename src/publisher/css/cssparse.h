/*
** A CSS parser after CSS Syntax Level 3 over the tokens of csstokens.h:
** rules and declarations as token ranges, not a tree, and tokens written
** back as CSS. It fetches nothing and judges nothing; what a book keeps is
** for cssfilter.h.
*/
#ifndef QV_PUBLISHER_CSSPARSE_H
#define QV_PUBLISHER_CSSPARSE_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "publisher/css/csstokens.h"

namespace pub::css {

/* A rule: an at-rule (name lower case, without "@") or a qualified rule
   (at false), its prelude and, when it has one, the inside of its {}
   block. A rule whose block is not closed ends with the input. */
struct Rule {
  bool at = false;
  std::string name;
  Range prelude;
  bool has_block = false;
  Range block;
};

/* A declaration "name: value [!important]". name is unescaped and in lower
   case but for custom properties ("--x"); value has neither the
   "!important" nor the white space at either end. */
struct Declaration {
  std::string name;
  Range value;
  bool important = false;
};

/* The rules of range r of t, as "consume a list of rules" reads them:
   top_level skips "<!--" and "-->" as a stylesheet does. A qualified rule
   without a block (the input ended) is dropped and counted in *dropped. */
std::vector<Rule> ParseRules(const TokenList& t, Range r, bool top_level, int* dropped);

/* The declarations of range r (the inside of a block, or a style
   attribute), as "consume a list of declarations" reads them: what is no
   declaration (no name, no colon, an empty value) is dropped up to the next
   ";" outside nested blocks, and counted in *dropped; at-rules met there
   are dropped and counted too. */
std::vector<Declaration> ParseDeclarations(const TokenList& t, Range r, int* dropped);

/* True when tokens i.. hold a URL reference: a url token, or a function
   "url(" or "src(" whose first argument is a string. *url is the URL and
   *next the index after the reference. */
bool UrlAt(const TokenList& t, int i, std::string* url, int* next);

/* Appends text as a quoted CSS string "...", escaping what a string may
   not hold as it is, and control characters (the filter's markers among
   them) as hexadecimal escapes. */
void AppendString(std::string_view text, std::string* out);

/* Appends url as url("...") (as AppendString, but the filter's resource
   markers, U+0001 and U+0002, which only the filter puts in a url, pass as
   they are). */
void AppendUrl(std::string_view url, std::string* out);

/* Writes token i in place of the text it was read from: returns true when
   it appended something for the tokens [i, *next), false to leave token i
   as it was written. */
using TokenHook = std::function<bool(int i, int* next, std::string* out)>;

/* Appends the tokens of range r as CSS text: each as it was written (or as
   hook writes it; a string or url the input ended inside, closed), runs
   of white space as one blank, and an empty comment where one separated
   two tokens that would otherwise read as one. */
void AppendTokens(const TokenList& t, Range r, std::string* out, const TokenHook& hook = nullptr);

/* Whether range r holds tokens that no valid value or prelude has: bad
   strings, bad URLs, "{" or a closing bracket without its opener. */
bool HasBadTokens(const TokenList& t, Range r);

/* Whether range r is a selector list of Selectors Level 4: complex
   selectors of compound selectors (type and universal selectors with
   namespace prefixes, ids, classes, attribute selectors with every
   matcher and the i and s flags, pseudo-classes and pseudo-elements,
   :not() :is() :where() :has() and the :nth-*() forms checked inside,
   other functions' arguments only for bad tokens) joined by the
   combinators ">", "+", "~" and white space. */
bool IsSelectorList(const TokenList& t, Range r);

/* Whether range r is a selector list as above that epubcheck's CSS
   parser also reads, which stops at the Level 3 forms: :not() of one
   simple selector, the other functional pseudo-classes of plain words,
   strings, numbers and "+" or "-" only (no selector lists, no compound
   or relative selectors inside, no "of S"), no attribute flags. */
bool IsLevel3SelectorList(const TokenList& t, Range r);

}  // namespace pub::css

#endif /* QV_PUBLISHER_CSSPARSE_H */
