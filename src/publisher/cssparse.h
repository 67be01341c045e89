/*
** A CSS reader after CSS Syntax Level 3: the tokenizer, and a parser into
** rules and declarations that keeps token ranges, not a tree. It fetches
** nothing and judges nothing; what a book keeps is for stylesheets.h.
*/
#ifndef QV_PUBLISHER_CSSPARSE_H
#define QV_PUBLISHER_CSSPARSE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pub::css {

enum class Tok : unsigned char {
  kIdent,
  kFunction,  /* "name(": value is the name */
  kAtKeyword, /* "@name": value is the name */
  kHash,      /* "#name": value is the name */
  kString,    /* value is the text between the quotes, unescaped */
  kBadString, /* a string cut by a line end */
  kUrl,       /* url(unquoted): value is the URL, unescaped */
  kBadUrl,
  kDelim, /* one character, in value */
  kNumber,
  kPercentage,
  kDimension, /* value is the unit, unescaped */
  kWhitespace,
  kCdo, /* "<!--" */
  kCdc, /* "-->" */
  kColon,
  kSemicolon,
  kComma,
  kOpenSquare,
  kCloseSquare,
  kOpenParen,
  kCloseParen,
  kOpenCurly,
  kCloseCurly,
};

struct Token {
  Tok type;
  bool id_hash = false;        /* kHash: the name would start an identifier */
  bool after_comment = false;  /* a comment lies between it and the token before */
  uint32_t begin = 0, end = 0; /* its text in TokenList::text */
  std::string value;
};

/* A range of tokens [begin, end). */
struct Range {
  int begin = 0, end = 0;
  bool empty() const { return begin >= end; }
};

/* A tokenized stylesheet. text is the input after the preprocessing of the
   syntax (CR, CR LF and FF as LF; NUL, and here also the other control
   characters but tab and LF, and U+FFFE and U+FFFF, as U+FFFD). match[i], for a token that opens
   a block ("{", "[", "(" or a function), is the index of the token that
   closes it, tokens.size() when the input ends first; -1 for the others. */
struct TokenList {
  std::string text;
  std::vector<Token> tokens;
  std::vector<int> match;
  std::string_view raw(int i) const {
    return std::string_view(text).substr(tokens[i].begin, tokens[i].end - tokens[i].begin);
  }
  Range all() const { return {0, int(tokens.size())}; }
};

/* The tokens of css (UTF-8). Never fails: what does not tokenize becomes
   delim, bad-string or bad-url tokens, as the syntax says. */
TokenList Tokenize(std::string_view css);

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

/* Appends url as a quoted CSS string url("..."), escaping what a string
   may not hold as it is. */
void AppendUrl(std::string_view url, std::string* out);

/* Writes token i in place of the text it was read from: returns true when
   it appended something for the tokens [i, *next), false to leave token i
   as it was written. */
using TokenHook = std::function<bool(int i, int* next, std::string* out)>;

/* Appends the tokens of range r as CSS text: each as it was written (or as
   hook writes it), runs of white space as one blank, and an empty comment
   where one separated two tokens that would otherwise read as one. */
void AppendTokens(const TokenList& t, Range r, std::string* out, const TokenHook& hook = nullptr);

/* Whether range r holds tokens that no valid value or prelude has: bad
   strings, bad URLs, "{" or a closing bracket without its opener. */
bool HasBadTokens(const TokenList& t, Range r);

}  // namespace pub::css

#endif /* QV_PUBLISHER_CSSPARSE_H */
