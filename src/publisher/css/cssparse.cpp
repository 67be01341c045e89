/*
** The CSS parser (cssparse.h): "consume a list of rules / declarations"
** over the token list, and tokens written back as CSS.
*/
#include "publisher/css/cssparse.h"

#include <algorithm>

#include "publisher/support/text.h"

namespace pub::css {
namespace {

/* The index after the component value at i: past the block's closer. */
int Skip(const TokenList& t, int i, int end) {
  if (!Opens(t.tokens[i].type)) return i + 1;
  int m = t.match(i);
  return m >= end ? end : m + 1;
}

/* Index of the first token of type stop at block depth 0 in [i, end), end
   when there is none. */
int Find(const TokenList& t, int i, int end, Tok stop1, Tok stop2) {
  while (i < end && t.tokens[i].type != stop1 && t.tokens[i].type != stop2) i = Skip(t, i, end);
  return i;
}

Range TrimWs(const TokenList& t, Range r) {
  while (r.begin < r.end && t.tokens[r.begin].type == Tok::kWhitespace) r.begin++;
  while (r.end > r.begin && t.tokens[r.end - 1].type == Tok::kWhitespace) r.end--;
  return r;
}

/* A rule's block starting at the "{" at i: its inside, and the index after it. */
int Block(const TokenList& t, int i, int end, Rule* rule) {
  rule->has_block = true;
  int close = t.match(i) >= end ? end : t.match(i);
  rule->block = {i + 1, close};
  return close < end ? close + 1 : end;
}

/* "Consume a declaration" over tokens [b, e): false when it is none. */
bool Declare(const TokenList& t, int b, int e, Declaration* d) {
  d->name = t.value(b);
  if (d->name.compare(0, 2, "--") != 0) d->name = Lower(d->name);
  int i = b + 1;
  while (i < e && t.tokens[i].type == Tok::kWhitespace) i++;
  if (i >= e || t.tokens[i].type != Tok::kColon) return false;
  Range v = TrimWs(t, {i + 1, e});
  /* "!" and "important", maybe with blanks between, at the end */
  int last = v.end - 1;
  if (last > v.begin && t.tokens[last].type == Tok::kIdent && Lower(t.value(last)) == "important") {
    int bang = last - 1;
    while (bang > v.begin && t.tokens[bang].type == Tok::kWhitespace) bang--;
    if (t.tokens[bang].type == Tok::kDelim && t.value(bang) == "!") {
      d->important = true;
      v = TrimWs(t, {v.begin, bang});
    }
  }
  d->value = v;
  return !v.empty();
}

}  // namespace

std::vector<Rule> ParseRules(const TokenList& t, Range r, bool top_level, int* dropped) {
  std::vector<Rule> rules;
  int i = r.begin;
  while (i < r.end) {
    Tok type = t.tokens[i].type;
    if (type == Tok::kWhitespace || (top_level && (type == Tok::kCdo || type == Tok::kCdc))) {
      i++;
      continue;
    }
    Rule rule;
    if (type == Tok::kAtKeyword) {
      rule.at = true;
      rule.name = Lower(t.value(i));
      int stop = Find(t, i + 1, r.end, Tok::kSemicolon, Tok::kOpenCurly);
      rule.prelude = TrimWs(t, {i + 1, stop});
      if (stop < r.end && t.tokens[stop].type == Tok::kOpenCurly) {
        i = Block(t, stop, r.end, &rule);
      } else {
        i = stop + 1;
      }
      rules.push_back(std::move(rule));
      continue;
    }
    int stop = Find(t, i, r.end, Tok::kOpenCurly, Tok::kOpenCurly);
    if (stop >= r.end) { /* the input ended before the block: no rule */
      (*dropped)++;
      break;
    }
    rule.prelude = TrimWs(t, {i, stop});
    i = Block(t, stop, r.end, &rule);
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<Declaration> ParseDeclarations(const TokenList& t, Range r, int* dropped) {
  std::vector<Declaration> decls;
  int i = r.begin;
  while (i < r.end) {
    Tok type = t.tokens[i].type;
    if (type == Tok::kWhitespace || type == Tok::kSemicolon) {
      i++;
      continue;
    }
    if (type == Tok::kAtKeyword) { /* an at-rule here: consumed and left out */
      int stop = Find(t, i + 1, r.end, Tok::kSemicolon, Tok::kOpenCurly);
      i = stop < r.end && t.tokens[stop].type == Tok::kOpenCurly ? Skip(t, stop, r.end) : stop + 1;
      (*dropped)++;
      continue;
    }
    int stop = Find(t, i, r.end, Tok::kSemicolon, Tok::kSemicolon);
    Declaration d;
    if (type == Tok::kIdent && Declare(t, i, stop, &d)) {
      decls.push_back(std::move(d));
    } else {
      (*dropped)++;
    }
    i = stop + 1;
  }
  return decls;
}

bool UrlAt(const TokenList& t, int i, std::string* url, int* next) {
  const Token& k = t.tokens[i];
  if (k.type == Tok::kUrl) {
    *url = t.value(i);
    *next = i + 1;
    return true;
  }
  if (k.type != Tok::kFunction) return false;
  std::string name = Lower(t.value(i));
  if (name != "url" && name != "src") return false;
  int j = i + 1, end = t.match(i);
  while (j < end && t.tokens[j].type == Tok::kWhitespace) j++;
  if (j >= end || t.tokens[j].type != Tok::kString) return false;
  *url = t.value(j);
  *next = end >= int(t.tokens.size()) ? end : end + 1;
  return true;
}

namespace {

/* Appends text quoted (AppendString); markers: the filter's resource
   markers (U+0001, U+0002) pass as they are. */
void Quote(std::string_view text, bool markers, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (markers && (u == 1 || u == 2)) {
      out->push_back(c);
    } else if (u < 0x20 || u == 0x7F) { /* as a hexadecimal escape: never raw */
      *out += '\\';
      if (u >= 0x10) out->push_back(kHex[u >> 4]);
      out->push_back(kHex[u & 15]);
      out->push_back(' ');
    } else if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

}  // namespace

void AppendString(std::string_view text, std::string* out) { Quote(text, false, out); }

void AppendUrl(std::string_view url, std::string* out) {
  *out += "url(";
  Quote(url, true, out);
  out->push_back(')');
}

void AppendTokens(const TokenList& t, Range r, std::string* out, const TokenHook& hook) {
  bool blank = true; /* what came last was white space, or nothing */
  for (int i = r.begin; i < r.end;) {
    const Token& k = t.tokens[i];
    if (k.type == Tok::kWhitespace) {
      if (!blank) out->push_back(' ');
      blank = true;
      i++;
      continue;
    }
    if (k.after_comment && !blank) *out += "/**/";
    int next = i + 1;
    if (hook && hook(i, &next, out)) {
    } else if (k.open && k.type == Tok::kString) {
      AppendString(t.value(i), out);
    } else if (k.open) {
      *out += "url(";
      AppendString(t.value(i), out);
      out->push_back(')');
    } else {
      out->append(t.raw(i));
    }
    blank = false;
    i = std::max(next, i + 1);
  }
}

bool HasBadTokens(const TokenList& t, Range r) {
  std::vector<int> closers;
  for (int i = r.begin; i < r.end; i++) {
    Tok type = t.tokens[i].type;
    if (type == Tok::kBadString || type == Tok::kBadUrl || type == Tok::kOpenCurly) return true;
    if (Opens(type)) {
      if (t.match(i) >= r.end) return true;
      closers.push_back(t.match(i));
    } else if (type == Tok::kCloseParen || type == Tok::kCloseSquare || type == Tok::kCloseCurly) {
      if (closers.empty() || closers.back() != i) return true;
      closers.pop_back();
    }
  }
  return false;
}

namespace {

/* Selectors nested deeper than this in :not() and its kind do not parse. */
constexpr int kMaxSelectorNesting = 32;

/* Whether text (an An+B, lower case, blanks as ' ', trimmed) is "odd",
   "even" or An+B: the sign of B may stand apart, its digits may not. */
bool IsAnB(std::string_view s) {
  if (s == "odd" || s == "even") return true;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  size_t digits = i;
  while (i < s.size() && IsDigit(s[i])) i++;
  if (i == s.size()) return i > digits; /* B alone */
  if (s[i] != 'n') return false;
  i++;
  while (i < s.size() && s[i] == ' ') i++;
  if (i == s.size()) return true; /* An */
  if (s[i] != '+' && s[i] != '-') return false;
  i++;
  while (i < s.size() && s[i] == ' ') i++;
  size_t b = i;
  while (i < s.size() && IsDigit(s[i])) i++;
  return i > b && i == s.size();
}

/* A reader of selectors over tokens [i, end) of t. */
struct Selectors {
  const TokenList& t;
  int i, end;
  int depth = 0;
  bool level3 = false; /* only the forms IsLevel3SelectorList takes */

  bool Is(int k, Tok type) const { return k < end && t.tokens[k].type == type; }
  bool Delim(int k, char c) const { return Is(k, Tok::kDelim) && t.text[t.tokens[k].begin] == c; }
  bool Blanks() {
    int from = i;
    while (Is(i, Tok::kWhitespace)) i++;
    return i > from;
  }

  /* A list of complex selectors that runs to end; relative: each may
     start with a combinator (:has()). */
  bool List(bool relative) {
    for (;;) {
      Blanks();
      if (!Complex(relative)) return false;
      if (i == end) return true;
      if (!Is(i, Tok::kComma)) return false;
      i++;
    }
  }

  bool Combinator() {
    if (!Delim(i, '>') && !Delim(i, '+') && !Delim(i, '~')) return false;
    i++;
    return true;
  }

  bool Complex(bool relative) {
    if (relative && Combinator()) Blanks();
    if (!Compound()) return false;
    for (;;) {
      bool blank = Blanks();
      if (i == end || Is(i, Tok::kComma)) return true;
      if (Combinator())
        Blanks();
      else if (!blank)
        return false;
      if (!Compound()) return false;
    }
  }

  bool NameAt(int k) const { return Is(k, Tok::kIdent) || Delim(k, '*'); }

  /* An optional type or universal selector with its namespace prefix. */
  void Type() {
    if (NameAt(i) && Delim(i + 1, '|') && NameAt(i + 2))
      i += 3;
    else if (Delim(i, '|') && NameAt(i + 1))
      i += 2;
    else if (NameAt(i))
      i++;
  }

  bool Compound() {
    int from = i;
    Type();
    bool element = false; /* after a pseudo-element only pseudo-classes */
    while (i < end) {
      if (Is(i, Tok::kColon)) {
        if (!Pseudo(&element)) return false;
      } else if (element) {
        break;
      } else if (Is(i, Tok::kHash)) {
        if (!t.tokens[i].id_hash) return false;
        i++;
      } else if (Delim(i, '.') && Is(i + 1, Tok::kIdent)) {
        i += 2;
      } else if (Is(i, Tok::kOpenSquare)) {
        if (!Attribute()) return false;
      } else {
        break;
      }
    }
    return i > from;
  }

  /* Runs f over the inside of the block that opens at i, then steps past
     its closer; false when the block is not closed inside the range. */
  template <typename F>
  bool Inside(F f) {
    int close = t.match(i);
    if (close >= end) return false;
    Selectors in{t, i + 1, close, depth + 1, level3};
    i = close + 1;
    return depth < kMaxSelectorNesting && f(in);
  }

  bool Attribute() {
    return Inside([](Selectors& s) {
      s.Blanks();
      if (s.NameAt(s.i) && s.Delim(s.i + 1, '|') && s.Is(s.i + 2, Tok::kIdent))
        s.i += 3;
      else if (s.Delim(s.i, '|') && s.Is(s.i + 1, Tok::kIdent))
        s.i += 2;
      else if (s.Is(s.i, Tok::kIdent))
        s.i++;
      else
        return false;
      s.Blanks();
      if (s.i == s.end) return true;
      if (!s.Delim(s.i, '=')) {
        bool matcher = s.Delim(s.i, '~') || s.Delim(s.i, '|') || s.Delim(s.i, '^') ||
                       s.Delim(s.i, '$') || s.Delim(s.i, '*');
        if (!matcher || !s.Delim(s.i + 1, '=')) return false;
        s.i++;
      }
      s.i++;
      s.Blanks();
      if (!s.Is(s.i, Tok::kIdent) && !s.Is(s.i, Tok::kString)) return false;
      s.i++;
      s.Blanks();
      if (s.Is(s.i, Tok::kIdent)) {
        std::string flag = Lower(s.t.value(s.i));
        if (s.level3 || (flag != "i" && flag != "s")) return false;
        s.i++;
        s.Blanks();
      }
      return s.i == s.end;
    });
  }

  /* The argument of an :nth-*() pseudo-class: An+B, and "of" a selector
     list when of is true. */
  static bool Nth(Selectors& s, bool of) {
    std::string anb;
    for (; s.i < s.end; s.i++) {
      if (s.Is(s.i, Tok::kIdent) && Lower(s.t.value(s.i)) == "of") break;
      if (s.Is(s.i, Tok::kWhitespace))
        anb += ' ';
      else
        anb.append(s.t.raw(s.i));
    }
    if (!IsAnB(Lower(Trim(anb)))) return false;
    if (s.i == s.end) return true;
    s.i++;
    return of && !s.level3 && s.List(false);
  }

  /* Level 3: the argument of :not(), one simple selector. */
  static bool Simple(Selectors& s) {
    s.Blanks();
    int from = s.i;
    s.Type();
    bool element = false;
    if (s.i == from) {
      if (s.Is(s.i, Tok::kHash) && s.t.tokens[s.i].id_hash)
        s.i++;
      else if (s.Delim(s.i, '.') && s.Is(s.i + 1, Tok::kIdent))
        s.i += 2;
      else if (s.Is(s.i, Tok::kOpenSquare) ? !s.Attribute()
               : s.Is(s.i, Tok::kColon)    ? !s.Pseudo(&element) || element
                                           : true)
        return false;
    }
    s.Blanks();
    return s.i == s.end;
  }

  /* Level 3: the argument of another functional pseudo-class: plain
     words, strings, numbers and "+" or "-". */
  static bool Plain(const Selectors& s) {
    for (int k = s.i; k < s.end; k++) {
      Tok type = s.t.tokens[k].type;
      bool sign = s.Delim(k, '+') || s.Delim(k, '-');
      if (type != Tok::kIdent && type != Tok::kString && type != Tok::kNumber &&
          type != Tok::kDimension && type != Tok::kPercentage && type != Tok::kWhitespace && !sign)
        return false;
    }
    return true;
  }

  /* A pseudo-class, or a pseudo-element (*element set). */
  bool Pseudo(bool* element) {
    i++;
    bool pe = Is(i, Tok::kColon);
    if (pe) i++;
    if (Is(i, Tok::kIdent)) {
      std::string name = Lower(t.value(i));
      *element |= pe || name == "before" || name == "after" || name == "first-line" ||
                  name == "first-letter";
      i++;
      return true;
    }
    if (!Is(i, Tok::kFunction)) return false;
    *element |= pe;
    std::string name = Lower(t.value(i));
    if (pe) return Inside([](Selectors&) { return true; });
    if (name == "not")
      return Inside([](Selectors& s) { return s.level3 ? Simple(s) : s.List(false); });
    if (name == "is" || name == "where" || name == "matches" || name == "-webkit-any" ||
        name == "-moz-any")
      return Inside([](Selectors& s) { return (!s.level3 || Plain(s)) && s.List(false); });
    if (name == "has")
      return Inside([](Selectors& s) { return (!s.level3 || Plain(s)) && s.List(true); });
    if (name == "nth-child" || name == "nth-last-child")
      return Inside([](Selectors& s) { return Nth(s, true); });
    if (name == "nth-of-type" || name == "nth-last-of-type" || name == "nth-col" ||
        name == "nth-last-col")
      return Inside([](Selectors& s) { return Nth(s, false); });
    return Inside([](Selectors& s) { return s.i < s.end && (!s.level3 || Plain(s)); });
  }
};

}  // namespace

bool IsSelectorList(const TokenList& t, Range r) {
  if (r.empty() || HasBadTokens(t, r)) return false;
  Selectors s{t, r.begin, r.end};
  return s.List(false);
}

bool IsLevel3SelectorList(const TokenList& t, Range r) {
  if (r.empty() || HasBadTokens(t, r)) return false;
  Selectors s{t, r.begin, r.end, 0, true};
  return s.List(false);
}

}  // namespace pub::css
