/*
** The CSS parser (cssparse.h): "consume a list of rules / declarations"
** over the token list, and tokens written back as CSS.
*/
#include "publisher/cssparse.h"

#include <algorithm>

#include "publisher/text.h"

namespace pub::css {
namespace {

/* The index after the component value at i: past the block's closer. */
int Skip(const TokenList& t, int i, int end) {
  if (!Opens(t.tokens[i].type)) return i + 1;
  int m = t.match[i];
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
  int close = t.match[i] >= end ? end : t.match[i];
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
  int j = i + 1, end = t.match[i];
  while (j < end && t.tokens[j].type == Tok::kWhitespace) j++;
  if (j >= end || t.tokens[j].type != Tok::kString) return false;
  *url = t.value(j);
  *next = end >= int(t.tokens.size()) ? end : end + 1;
  return true;
}

void AppendUrl(std::string_view url, std::string* out) {
  *out += "url(\"";
  for (char c : url) {
    if (c == '"' || c == '\\' || c == '\n') {
      *out += c == '\n' ? "\\a " : std::string("\\") + c;
    } else {
      out->push_back(c);
    }
  }
  *out += "\")";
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
    if (!hook || !hook(i, &next, out)) out->append(t.raw(i));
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
      if (t.match[i] >= r.end) return true;
      closers.push_back(t.match[i]);
    } else if (type == Tok::kCloseParen || type == Tok::kCloseSquare || type == Tok::kCloseCurly) {
      if (closers.empty() || closers.back() != i) return true;
      closers.pop_back();
    }
  }
  return false;
}

}  // namespace pub::css
