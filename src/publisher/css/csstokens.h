/*
** The CSS tokenizer after CSS Syntax Level 3: a stylesheet's text as a list
** of tokens with their place in the text, and which token closes each
** block. It fetches nothing and judges nothing.
*/
#ifndef QV_PUBLISHER_CSSTOKENS_H
#define QV_PUBLISHER_CSSTOKENS_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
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

/* A token: its type and its place in TokenList::text, in 8 bytes; its
   value (see TokenList::value) is read again from that text when it is
   asked for, so that a sheet of millions of tokens stays small. */
struct Token {
  uint32_t begin = 0; /* where its text starts in TokenList::text */
  Tok type : 8 = Tok::kDelim;
  bool id_hash : 1 = false;       /* kHash: the name would start an identifier */
  bool after_comment : 1 = false; /* a comment lies between it and the token before */
  bool open : 1 = false;          /* kString, kUrl: the input ended inside it */
  /* a block's opener: how many tokens on its closer lies (TokenList::match),
     kFar when that does not fit here */
  uint32_t span : 21 = 0;
  static constexpr uint32_t kFar = (1u << 21) - 1;
};
static_assert(sizeof(Token) == 8);

/* A range of tokens [begin, end). */
struct Range {
  int begin = 0, end = 0;
  bool empty() const { return begin >= end; }
};

/* A tokenized stylesheet. text is the input after the preprocessing of the
   syntax: the bytes decoded as UTF-8, each maximal ill-formed subsequence
   as one U+FFFD (as a reading system decodes them, so both read the same
   tokens); CR, CR LF and FF as LF; NUL, and here also the other control
   characters but tab and LF, and U+FFFE and U+FFFF, as U+FFFD; and a
   backslash that ends the input (which escapes nothing) as U+FFFD too, so
   that no token written back escapes what follows it. So text is always
   valid UTF-8. */
struct TokenList {
  std::string text;
  std::vector<Token> tokens;
  /* openers whose closer lies kFar or more tokens on: (opener, closer),
     sorted */
  std::vector<std::pair<int, int>> far;
  /* For token i that opens a block ("{", "[", "(" or a function), the
     index of the token that closes it, tokens.size() when the input ends
     first; -1 for the others. */
  int match(int i) const;
  /* The text of token i as it was written. */
  std::string_view raw(int i) const {
    return std::string_view(text).substr(tokens[i].begin, end(i) - tokens[i].begin);
  }
  /* Where the text of token i ends. */
  uint32_t end(int i) const;
  Range all() const { return {0, int(tokens.size())}; }
  /* The value of token i, unescaped: the name of an ident, function,
     at-keyword or hash; the text of a string or url; the unit of a
     dimension; the character of a delim; "" for the others. */
  std::string value(int i) const;
};

/* The tokens of css (UTF-8). Never fails: what does not tokenize becomes
   delim, bad-string or bad-url tokens, as the syntax says. */
TokenList Tokenize(std::string_view css);

/* Whether a token of type t opens a block: "{", "[", "(" or a function. */
bool Opens(Tok t);

}  // namespace pub::css

#endif /* QV_PUBLISHER_CSSTOKENS_H */
