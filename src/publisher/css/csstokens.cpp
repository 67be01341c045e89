/*
** The CSS tokenizer (csstokens.h) over UTF-8 bytes: every byte of a
** non-ASCII character is a name character.
*/
#include "publisher/css/csstokens.h"

#include <algorithm>

#include "publisher/support/text.h"

namespace pub::css {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; /* U+FFFD */

/* The length of the well-formed UTF-8 character at in[i], 0 when the bytes
   there are ill-formed; *bad is then the length of the maximal ill-formed
   subpart (the bytes a decoder replaces by one U+FFFD), at least 1. */
size_t Utf8Length(std::string_view in, size_t i, size_t* bad) {
  unsigned char c = static_cast<unsigned char>(in[i]);
  size_t len = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
  *bad = 1;
  if (len == 0) return 0;
  /* the second byte's range depends on the lead; the later ones are 80-BF */
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  for (size_t k = 1; k < len; k++) {
    if (i + k >= in.size()) return 0;
    unsigned char b = static_cast<unsigned char>(in[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    *bad = k + 1;
  }
  return len;
}

/* The syntax's preprocessing, with the bytes decoded as UTF-8, and the
   other control characters and the noncharacters U+FFFE and U+FFFF
   replaced too: nothing a stylesheet means needs them, and XML may not
   hold them. */
std::string Preprocess(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); i++) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      size_t bad, len = Utf8Length(in, i, &bad);
      if (len == 0 || (len == 3 && c == 0xEF && in[i + 1] == '\xBF' &&
                       (in[i + 2] == '\xBE' || in[i + 2] == '\xBF'))) {
        out += kReplacement; /* ill-formed, or U+FFFE, U+FFFF */
        i += (len ? len : bad) - 1;
      } else {
        out.append(in, i, len);
        i += len - 1;
      }
    } else if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < in.size() && in[i + 1] == '\n') i++;
    } else if (c == '\f') {
      out.push_back('\n');
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      out += kReplacement;
    } else {
      out.push_back(char(c));
    }
  }
  size_t slashes = 0;
  while (slashes < out.size() && out[out.size() - 1 - slashes] == '\\') slashes++;
  if (slashes % 2) out.replace(out.size() - 1, 1, kReplacement);
  return out;
}

bool IsNameStart(unsigned char c) { return IsAlpha(char(c)) || c == '_' || c >= 0x80; }
bool IsName(unsigned char c) { return IsNameStart(c) || IsDigit(char(c)) || c == '-'; }
bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsNonPrintable(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

void AppendCodePoint(unsigned long cp, std::string* out) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *out += kReplacement;
  } else if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

/* The length of the UTF-8 character whose lead byte is c (the text is
   valid UTF-8). */
size_t CharLength(unsigned char c) {
  return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
}

/* The tokenizer's state: the preprocessed text, the position in it and the
   value of the token being read. */
struct Lexer {
  const std::string& s;
  size_t p = 0;
  std::string v;

  /* The byte at p + k, 0 past the end (the text holds no NUL). */
  unsigned char at(size_t k = 0) const {
    return p + k < s.size() ? static_cast<unsigned char>(s[p + k]) : 0;
  }
  bool eof() const { return p >= s.size(); }

  bool ValidEscape(size_t k = 0) const { return at(k) == '\\' && at(k + 1) != '\n'; }
  bool StartsName(size_t k = 0) const {
    unsigned char c = at(k);
    if (c == '-') return IsNameStart(at(k + 1)) || at(k + 1) == '-' || ValidEscape(k + 1);
    if (c == '\\') return ValidEscape(k);
    return IsNameStart(c);
  }
  bool StartsNumber(size_t k = 0) const {
    unsigned char c = at(k);
    if (c == '+' || c == '-') c = at(++k);
    if (c == '.') return IsDigit(char(at(k + 1)));
    return IsDigit(char(c));
  }

  /* After a backslash: a hexadecimal code point (and one blank after it),
     or the character itself; at the end, U+FFFD. */
  void Escape(std::string* out) {
    if (eof()) {
      *out += kReplacement;
      return;
    }
    if (HexValue(char(at())) >= 0) {
      unsigned long cp = 0;
      for (int n = 0; n < 6 && HexValue(char(at())) >= 0; n++, p++)
        cp = cp * 16 + HexValue(char(at()));
      if (IsWs(char(at()))) p++;
      AppendCodePoint(cp, out);
      return;
    }
    size_t len = CharLength(at());
    out->append(s, p, len);
    p += len;
  }

  /* Reads a name, appended to *out. */
  void Name(std::string* out) {
    for (;;) {
      if (IsName(at()) && !eof()) {
        out->push_back(char(at()));
        p++;
      } else if (ValidEscape()) {
        p++;
        Escape(out);
      } else {
        return;
      }
    }
  }

  void Comments(bool* any) {
    while (at() == '/' && at(1) == '*') {
      size_t close = s.find("*/", p + 2);
      p = close == std::string::npos ? s.size() : close + 2;
      *any = true;
    }
  }

  void String(char quote, Token* t) {
    t->type = Tok::kString;
    for (;;) {
      if (eof()) {
        t->open = true;
        return;
      }
      char c = char(at());
      if (c == quote) {
        p++;
        return;
      }
      if (c == '\n') {
        t->type = Tok::kBadString;
        v.clear();
        return;
      }
      if (c == '\\') {
        if (at(1) == '\n') {
          p += 2;
        } else if (p + 1 >= s.size()) {
          p++;
        } else {
          p++;
          Escape(&v);
        }
        continue;
      }
      v.push_back(c);
      p++;
    }
  }

  void Numeric(Token* t) {
    if (at() == '+' || at() == '-') p++;
    while (IsDigit(char(at()))) p++;
    if (at() == '.' && IsDigit(char(at(1)))) {
      p++;
      while (IsDigit(char(at()))) p++;
    }
    unsigned char e = at();
    if ((e == 'e' || e == 'E') &&
        (IsDigit(char(at(1))) || ((at(1) == '+' || at(1) == '-') && IsDigit(char(at(2)))))) {
      p += 2;
      while (IsDigit(char(at()))) p++;
    }
    if (StartsName()) {
      t->type = Tok::kDimension;
      Name(&v);
    } else if (at() == '%') {
      p++;
      t->type = Tok::kPercentage;
    } else {
      t->type = Tok::kNumber;
    }
  }

  void BadUrlRest(Token* t) {
    t->type = Tok::kBadUrl;
    v.clear();
    while (!eof() && at() != ')') {
      if (ValidEscape()) {
        p++;
        std::string ignored;
        Escape(&ignored);
      } else {
        p++;
      }
    }
    if (!eof()) p++;
  }

  void Url(Token* t) {
    t->type = Tok::kUrl;
    while (IsWs(char(at()))) p++;
    for (;;) {
      if (eof()) {
        t->open = true;
        return;
      }
      unsigned char c = at();
      if (c == ')') {
        p++;
        return;
      }
      if (IsWs(char(c))) {
        while (IsWs(char(at()))) p++;
        if (at() == ')' || eof()) continue;
        return BadUrlRest(t);
      }
      if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) {
        return BadUrlRest(t);
      }
      if (c == '\\') {
        if (!ValidEscape()) {
          return BadUrlRest(t);
        }
        p++;
        Escape(&v);
        continue;
      }
      v.push_back(char(c));
      p++;
    }
  }

  void IdentLike(Token* t) {
    Name(&v);
    if (at() != '(') {
      t->type = Tok::kIdent;
      return;
    }
    p++;
    if (v.size() != 3 || Lower(v) != "url") {
      t->type = Tok::kFunction;
      return;
    }
    size_t q = p;
    while (q < s.size() && IsWs(s[q])) q++;
    if (q < s.size() && (s[q] == '"' || s[q] == '\'')) {
      t->type = Tok::kFunction; /* url("...") is a function holding a string */
      return;
    }
    v.clear();
    Url(t);
  }

  /* One token starting at p (not at the end, not at a comment). */
  void Next(Token* t) {
    unsigned char c = at();
    static const struct {
      char c;
      Tok type;
    } kSingle[] = {{'(', Tok::kOpenParen},   {')', Tok::kCloseParen}, {',', Tok::kComma},
                   {':', Tok::kColon},       {';', Tok::kSemicolon},  {'[', Tok::kOpenSquare},
                   {']', Tok::kCloseSquare}, {'{', Tok::kOpenCurly},  {'}', Tok::kCloseCurly}};
    for (const auto& k : kSingle) {
      if (c == static_cast<unsigned char>(k.c)) {
        t->type = k.type;
        p++;
        return;
      }
    }
    if (IsWs(char(c))) {
      while (IsWs(char(at()))) p++;
      t->type = Tok::kWhitespace;
    } else if (c == '"' || c == '\'') {
      p++;
      String(char(c), t);
    } else if (c == '#' && (IsName(at(1)) || ValidEscape(1))) {
      p++;
      t->type = Tok::kHash;
      t->id_hash = StartsName();
      Name(&v);
    } else if (StartsNumber()) {
      Numeric(t);
    } else if (c == '-' && at(1) == '-' && at(2) == '>') {
      p += 3;
      t->type = Tok::kCdc;
    } else if (c == '<' && s.compare(p, 4, "<!--") == 0) {
      p += 4;
      t->type = Tok::kCdo;
    } else if (c == '@' && StartsName(1)) {
      p++;
      t->type = Tok::kAtKeyword;
      Name(&v);
    } else if (StartsName()) {
      IdentLike(t);
    } else {
      t->type = Tok::kDelim;
      size_t len = CharLength(c);
      v.assign(s, p, len);
      p += len;
    }
  }
};

}  // namespace

bool Opens(Tok t) {
  return t == Tok::kOpenCurly || t == Tok::kOpenSquare || t == Tok::kOpenParen ||
         t == Tok::kFunction;
}

namespace {

Tok CloserOf(Tok t) {
  return t == Tok::kOpenCurly    ? Tok::kCloseCurly
         : t == Tok::kOpenSquare ? Tok::kCloseSquare
                                 : Tok::kCloseParen;
}

/* Fills t->match: a closing token closes the innermost open block only when
   it is that block's closer; any other is a plain token, as when the
   syntax consumes a simple block. */
void MatchBlocks(TokenList* t) {
  int n = int(t->tokens.size());
  std::vector<int> open;
  auto close = [t](int opener, int closer) {
    uint32_t span = uint32_t(closer - opener);
    t->tokens[opener].span = span < Token::kFar ? span : Token::kFar;
    if (span >= Token::kFar) t->far.emplace_back(opener, closer);
  };
  for (int i = 0; i < n; i++) {
    Tok type = t->tokens[i].type;
    if (Opens(type)) {
      open.push_back(i);
    } else if (!open.empty() && type == CloserOf(t->tokens[open.back()].type)) {
      close(open.back(), i);
      open.pop_back();
    }
  }
  for (int i : open) close(i, n);
  std::sort(t->far.begin(), t->far.end());
}

}  // namespace

namespace {

/* Reads the tokens of lx's text into *tokens; with tokens null, only
   counts them. Returns their number. */
size_t Lex(Lexer* lx, std::vector<Token>* tokens) {
  size_t n = 0;
  bool comment = false;
  for (;; n++) {
    lx->Comments(&comment);
    if (lx->eof()) return n;
    Token tok;
    tok.after_comment = comment;
    comment = false;
    tok.begin = uint32_t(lx->p);
    lx->v.clear();
    lx->Next(&tok);
    if (tokens) tokens->push_back(tok);
  }
}

}  // namespace

TokenList Tokenize(std::string_view css) {
  TokenList t;
  t.text = Preprocess(css);
  /* counted first, so that a sheet of millions of tokens is held once,
     not in the growing copies of a vector */
  Lexer count{t.text};
  t.tokens.reserve(Lex(&count, nullptr));
  Lexer lx{t.text};
  Lex(&lx, &t.tokens);
  MatchBlocks(&t);
  return t;
}

int TokenList::match(int i) const {
  const Token& k = tokens[i];
  if (!Opens(k.type)) return -1;
  if (k.span != Token::kFar) return i + int(k.span);
  auto it = std::lower_bound(far.begin(), far.end(), std::make_pair(i, 0));
  return it->second;
}

uint32_t TokenList::end(int i) const {
  if (i + 1 < int(tokens.size()) && !tokens[i + 1].after_comment) return tokens[i + 1].begin;
  Lexer lx{text, tokens[i].begin};
  Token tok;
  lx.Next(&tok);
  return uint32_t(lx.p);
}

std::string TokenList::value(int i) const {
  Lexer lx{text, tokens[i].begin};
  Token tok;
  lx.Next(&tok);
  return std::move(lx.v);
}

}  // namespace pub::css
