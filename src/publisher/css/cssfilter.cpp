/*
** The CSS filter (cssfilter.h): what a declaration, a selector, a
** @font-face, an @import and the other at-rules keep, url()s resolved
** against the folder of the sheet and never fetched.
*/
#include "publisher/css/cssfilter.h"

#include <string.h>

#include <algorithm>

#include "publisher/css/cssproperties.h"
#include "publisher/support/paths.h"
#include "publisher/support/text.h"

namespace pub {

using css::Declaration;
using css::Range;
using css::Tok;
using css::TokenList;

namespace {

/* The properties of the Open eBook 1.2 CSS subset. */
const char* const kOebProperties[] = {
    "background-color",
    "border",
    "border-bottom",
    "border-bottom-color",
    "border-bottom-style",
    "border-bottom-width",
    "border-color",
    "border-left",
    "border-left-color",
    "border-left-style",
    "border-left-width",
    "border-right",
    "border-right-color",
    "border-right-style",
    "border-right-width",
    "border-style",
    "border-top",
    "border-top-color",
    "border-top-style",
    "border-top-width",
    "border-width",
    "clear",
    "color",
    "display",
    "float",
    "font",
    "font-family",
    "font-size",
    "font-style",
    "font-variant",
    "font-weight",
    "height",
    "letter-spacing",
    "line-height",
    "list-style",
    "list-style-position",
    "list-style-type",
    "margin",
    "margin-bottom",
    "margin-left",
    "margin-right",
    "margin-top",
    "oeb-column-number",
    "oeb-page-foot",
    "oeb-page-head",
    "padding",
    "padding-bottom",
    "padding-left",
    "padding-right",
    "padding-top",
    "page-break-after",
    "page-break-before",
    "page-break-inside",
    "text-align",
    "text-decoration",
    "text-indent",
    "text-transform",
    "vertical-align",
    "white-space",
    "width",
    "word-spacing",
};

bool OebProperty(const std::string& name) {
  for (const char* p : kOebProperties)
    if (name == p) return true;
  return false;
}

/* Properties that run code or bind behaviour in some reading system. */
bool ScriptProperty(const std::string& name) {
  return name == "behavior" || name == "-ms-behavior" || name == "-moz-binding" ||
         name == "binding";
}

/* A property name as the book writes it: letters, digits, '-' and '_'
   only (no escapes, nothing a reading system might read otherwise). */
bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!IsAlnum(c) && c != '-' && c != '_') return false;
  return true;
}

/* Where a url() of CSS leads. */
enum UrlKind { kLocalFile, kRemote, kOther };

/* Resolves url, found in CSS whose relative references start from folder
   base: *real is the canonical path of a local file; remote URLs are
   never fetched; *why says what is wrong with the others. */
UrlKind ResolveUrl(const std::string& base, const std::string& raw, std::string* real,
                   std::string* why) {
  std::string url = Trim(raw), scheme = UrlScheme(url);
  if (scheme == "http" || scheme == "https" || scheme == "ftp" || url.compare(0, 2, "//") == 0)
    return kRemote;
  if (scheme == "file") {
    url = url.substr(5);
    if (url.compare(0, 2, "//") == 0) {
      size_t slash = url.find('/', 2);
      std::string host = Lower(url.substr(2, slash == std::string::npos ? slash : slash - 2));
      if (slash == std::string::npos || (!host.empty() && host != "localhost")) {
        *why = "a file: URL must name a file of this machine";
        return kOther;
      }
      url = url.substr(slash);
    }
  } else if (!scheme.empty()) {
    *why = "\"" + scheme + ":\" URLs are not embedded";
    return kOther;
  }
  std::string path = PercentDecode(url.substr(0, url.find_first_of("?#")));
  if (path.empty()) {
    *why = "it names no file";
    return kOther;
  }
  *real = RealPath(path[0] == '/' ? path : base + "/" + path);
  if (real->empty()) {
    *why = "no such file";
    return kOther;
  }
  return kLocalFile;
}

/* Chains of @import longer than this, and cycles, are cut. */
constexpr int kMaxImportDepth = 8;

std::string Marker(const std::string& real_path) { return kRefOpen + real_path + kRefClose; }

/* The reference a kept url() becomes, "" when it is left out (counted).
   font: the url() is a @font-face src. */
std::string KeepUrl(CssFilter* f, const std::string& url, bool font) {
  std::string real, why;
  UrlKind kind = ResolveUrl(f->base, url, &real, &why);
  if (kind == kRemote) {
    f->drop(CssDrops::kRemote);
    return "";
  }
  if (kind == kOther) {
    f->drop(CssDrops::kLocal);
    return "";
  }
  if (f->mode == kListImages) {
    f->images->push_back(real);
    return real;
  }
  if (f->mode == kCollect) {
    if (font)
      real = f->col->Font(f->doc, real);
    else if (!f->col->Image(f->doc, real))
      real.clear();
    if (real.empty()) f->drop(CssDrops::kLocal);
    return real.empty() ? "" : Marker(real);
  }
  const Resource* r = f->book->resources.get(real);
  if (!r || !IsImage(*r)) {
    f->drop(CssDrops::kLocal);
    return "";
  }
  return RelativeHref(f->book->docs[f->doc].out_name, r->out_name);
}

/* Appends the tokens of r with each url() rewritten; false when one is
   left out. */
bool AppendValue(CssFilter* f, Range r, bool font, std::string* out) {
  bool ok = true;
  css::AppendTokens(*f->t, r, out, [f, font, &ok](int i, int* next, std::string* o) {
    std::string url;
    if (!css::UrlAt(*f->t, i, &url, next)) return false;
    std::string ref = KeepUrl(f, url, font);
    if (ref.empty()) ok = false;
    css::AppendUrl(ref, o);
    return true;
  });
  return ok;
}

/* The text of value r as a reading system may match it: every token
   unescaped, lower case, without the comments and blanks that could part
   a word a filter looks for ("exp" comment "ression("). */
std::string FoldedValue(const TokenList& t, Range r) {
  std::string out;
  for (int i = r.begin; i < r.end; i++) {
    switch (t.tokens[i].type) {
      case Tok::kWhitespace:
        break;
      case Tok::kIdent:
      case Tok::kDimension:
      case Tok::kString:
        out += t.value(i);
        break;
      case Tok::kFunction:
        out += t.value(i) + "(";
        break;
      case Tok::kUrl:
        out += "url(";
        out += t.value(i);
        out += ')';
        break;
      case Tok::kAtKeyword:
        out += '@';
        out += t.value(i);
        break;
      case Tok::kHash:
        out += '#';
        out += t.value(i);
        break;
      default:
        out.append(t.raw(i));
    }
  }
  return Lower(out);
}

/* Functions whose arguments are images fetched by address, strings
   included: never embedded. */
bool ImageFunction(const std::string& name) {
  static const char* const kNames[] = {"image", "image-set", "cross-fade", "element",
                                       "-moz-image-rect"};
  std::string base = name;
  for (const char* prefix : {"-webkit-", "-moz-", "-ms-", "-o-"})
    if (base.compare(0, strlen(prefix), prefix) == 0) base = base.substr(strlen(prefix));
  for (const char* n : kNames)
    if (base == n || name == n) return true;
  return false;
}

/* Why the value of declaration d may not be kept, kKinds when it may:
   code (expression(), javascript:, filters that load), images by address,
   position: fixed (also through var(), whose custom property the filter
   cannot follow). Matched after unescaping and case folding. */
CssDrops::Kind BlockedValue(const TokenList& t, const Declaration& d) {
  bool position = css::WithoutVendorPrefix(d.name) == "position";
  for (int i = d.value.begin; i < d.value.end; i++) {
    Tok type = t.tokens[i].type;
    if (type != Tok::kFunction && type != Tok::kIdent) continue;
    std::string v = Lower(t.value(i));
    if (type == Tok::kFunction && ImageFunction(v)) return CssDrops::kLocal;
    if (position && (v == "fixed" || (type == Tok::kFunction && v == "var")))
      return CssDrops::kFixed;
  }
  std::string folded = FoldedValue(t, d.value);
  for (const char* code : {"expression(", "javascript:", "vbscript:", "livescript:", "progid:",
                           "alphaimageloader", "behavior:", "-moz-binding"})
    if (folded.find(code) != std::string::npos) return CssDrops::kScript;
  return CssDrops::kKinds;
}

/* Why declaration d's name is not kept, kKinds when it is. */
CssDrops::Kind BlockedName(const CssFilter& f, const Declaration& d, DeclContext ctx) {
  if (!PlainName(d.name)) return CssDrops::kUnparsed;
  std::string base(css::WithoutVendorPrefix(d.name)); /* -webkit-binding too */
  if (ScriptProperty(d.name) || ScriptProperty(base)) return CssDrops::kScript;
  if (f.oeb && ctx != kInFontFace && !OebProperty(d.name)) return CssDrops::kOeb;
  if (!f.oeb && (base == "direction" || base == "unicode-bidi")) return CssDrops::kBidi;
  if (ctx == kInFontFace)
    return css::KnownFontDescriptor(d.name) ? CssDrops::kKinds : CssDrops::kUnknown;
  bool custom = d.name.size() > 2 && d.name.compare(0, 2, "--") == 0;
  if (f.oeb || custom || css::KnownProperty(d.name)) return CssDrops::kKinds;
  return CssDrops::kUnknown;
}

/* A font-size keyword as a book's validator takes it: the absolute and
   relative sizes and inherit. The CSS-wide keywords and the newer sizes
   it rejects become what they mean where one exists (font-size inherits,
   so unset is inherit; initial is medium; math is inherit outside MathML;
   xxx-large is 3rem); revert has no equal, and a word that is no size is
   ignored by every reader: both are "" (left out). Lengths, percentages
   and functions are kept as written. */
std::string FontSizeValue(const std::string& value) {
  std::string v = Lower(value);
  static const char* const kTaken[] = {"xx-small", "x-small", "small",   "medium", "large",
                                       "x-large",  "xx-large", "smaller", "larger", "inherit"};
  for (const char* k : kTaken)
    if (v == k) return value;
  if (v == "unset" || v == "math") return "inherit";
  if (v == "initial") return "medium";
  if (v == "xxx-large") return "3rem";
  bool word = !v.empty() && v.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
  return word ? "" : value;
}

/* Appends declaration d as the book writes it ("name: value;"), unless it
   is left out (counted). */
void KeepDeclaration(CssFilter* f, const Declaration& d, DeclContext ctx, std::string* out) {
  const TokenList& t = *f->t;
  CssDrops::Kind why = BlockedName(*f, d, ctx);
  if (why == CssDrops::kKinds && css::HasBadTokens(t, d.value)) why = CssDrops::kUnparsed;
  if (why == CssDrops::kKinds) why = BlockedValue(t, d);
  if (why != CssDrops::kKinds) return f->drop(why);
  std::string value;
  if (!AppendValue(f, d.value, ctx == kInFontFace, &value)) return;
  if (ctx != kInFontFace && Lower(d.name) == "font-size" &&
      (value = FontSizeValue(value)).empty())
    return f->drop(CssDrops::kRejected);
  if (!out->empty()) *out += ' ';
  std::string decl = d.name + ": " + value + (d.important ? " !important;" : ";");
  if (value.find(kRefOpen) != std::string::npos) decl = kDeclOpen + decl + kDeclClose;
  *out += decl;
  f->kept++;
}

}  // namespace

void KeepDeclarations(CssFilter* f, Range r, DeclContext ctx, std::string* out) {
  int unparsed = 0;
  for (const Declaration& d : css::ParseDeclarations(*f->t, r, &unparsed))
    KeepDeclaration(f, d, ctx, out);
  f->drops.count[CssDrops::kUnparsed] += unparsed;
}

namespace {

/* A selector list as the book writes it: class names through BookClass,
   the ids it selects noted in the book. Returns kKinds, or why it is left
   out: it is no selector list, or one in Level 4 forms that the book's
   validator cannot read (which would fail the book). */
CssDrops::Kind KeepSelector(CssFilter* f, Range r, std::string* out) {
  const TokenList& t = *f->t;
  if (!css::IsSelectorList(t, r)) return CssDrops::kSelector;
  if (!css::IsLevel3SelectorList(t, r)) return CssDrops::kLevel4;
  if (f->mode == kCollect)
    for (int i = r.begin; i < r.end; i++)
      if (t.tokens[i].type == Tok::kHash && t.tokens[i].id_hash) f->col->SelectsId(t.value(i));
  css::AppendTokens(t, r, out, [&t](int i, int* next, std::string* o) {
    bool cls = t.tokens[i].type == Tok::kDelim && t.value(i) == "." &&
               i + 1 < int(t.tokens.size()) && t.tokens[i + 1].type == Tok::kIdent;
    if (!cls) return false;
    std::string name = t.value(i + 1);
    *o += BookClass(name) == name ? "." : ".src-";
    o->append(t.raw(i + 1));
    *next = i + 2;
    return true;
  });
  return CssDrops::kKinds;
}

/* The items of a @font-face src list that name a local font (embedded) or
   an installed one (local()); false when no local font is left. */
bool KeepFontSrc(CssFilter* f, const Declaration& d, std::string* out) {
  const TokenList& t = *f->t;
  if (css::HasBadTokens(t, d.value)) return false;
  std::string kept;
  bool embedded = false;
  int i = d.value.begin;
  while (i < d.value.end) {
    int end = i;
    while (end < d.value.end && t.tokens[end].type != Tok::kComma)
      end = t.match(end) >= 0 ? t.match(end) + 1 : end + 1;
    Range item{i, std::min(end, d.value.end)};
    while (item.begin < item.end && t.tokens[item.begin].type == Tok::kWhitespace) item.begin++;
    std::string text, url;
    int next;
    bool has_url = !item.empty() && css::UrlAt(t, item.begin, &url, &next);
    bool installed = !item.empty() && t.tokens[item.begin].type == Tok::kFunction &&
                     Lower(t.value(item.begin)) == "local";
    if ((has_url || installed) && AppendValue(f, item, true, &text)) {
      kept += (kept.empty() ? "" : ", ") + text;
      embedded |= has_url;
    }
    i = end + 1;
  }
  if (!embedded) return false;
  *out += "src: " + kept + ";";
  return true;
}

void KeepFontFace(CssFilter* f, const css::Rule& r, std::string* out) {
  if (f->oeb || !r.has_block) return f->drop(CssDrops::kFontFace);
  int unparsed = 0, kept = f->kept;
  std::string decls;
  bool src = false;
  for (const Declaration& d : css::ParseDeclarations(*f->t, r.block, &unparsed)) {
    if (d.name != "src") {
      KeepDeclaration(f, d, kInFontFace, &decls);
    } else if (!src) {
      if (!decls.empty()) decls += ' ';
      src = KeepFontSrc(f, d, &decls);
    }
  }
  f->drops.count[CssDrops::kUnparsed] += unparsed;
  if (!src) {
    f->kept = kept; /* its descriptors go with it */
    return f->drop(CssDrops::kFontFace);
  }
  *out += "@font-face { " + decls + " }\n";
  f->kept++;
}

/* A local @import: the sheet it names is collected too (once), and the
   rule refers to it. */
void KeepImport(CssFilter* f, const css::Rule& r, std::string* out) {
  const TokenList& t = *f->t;
  std::string url;
  int next = r.prelude.begin + 1;
  bool ok = !r.prelude.empty() && !css::HasBadTokens(t, r.prelude);
  if (ok && t.tokens[r.prelude.begin].type == Tok::kString)
    url = t.value(r.prelude.begin);
  else if (!ok || !css::UrlAt(t, r.prelude.begin, &url, &next))
    return f->drop(CssDrops::kUnparsed);
  std::string real, why, text;
  UrlKind kind = ResolveUrl(f->base, url, &real, &why);
  if (kind == kRemote) return f->drop(CssDrops::kRemote);
  if (kind == kOther) return f->drop(CssDrops::kLocal);
  std::string sheet = f->depth < kMaxImportDepth ? f->col->Import(f->doc, real, f->depth + 1) : "";
  if (sheet.empty()) return f->drop(CssDrops::kLocal);
  *out += "@import ";
  css::AppendUrl(Marker(sheet), out);
  Range media{next, r.prelude.end};
  if (!media.empty()) {
    *out += ' ';
    css::AppendTokens(t, media, out);
  }
  *out += ";\n";
  f->kept++;
}

/* Deeper nesting of @media and @supports than this is left out. */
constexpr int kMaxRuleDepth = 8;

}  // namespace

void KeepRules(CssFilter* f, Range r, bool top, int depth, std::string* out) {
  const TokenList& t = *f->t;
  int unparsed = 0;
  bool imports = top; /* @import is taken only before any other rule */
  for (const css::Rule& rule : css::ParseRules(t, r, top, &unparsed)) {
    std::string text;
    if (!rule.at) {
      imports = false;
      std::string decls;
      if (!rule.has_block) {
        f->drop(CssDrops::kUnparsed);
        continue;
      }
      /* the selector straight into *out: a list of millions is not copied */
      size_t start = out->size();
      CssDrops::Kind why = KeepSelector(f, rule.prelude, out);
      if (why != CssDrops::kKinds) {
        f->drop(why);
        continue;
      }
      KeepDeclarations(f, rule.block, kInRule, &decls);
      if (decls.empty()) {
        out->resize(start);
        continue;
      }
      *out += " { ";
      *out += decls;
      *out += " }\n";
      continue;
    }
    bool import = rule.name == "import";
    if (!import && rule.name != "charset") imports = false;
    if (import && imports && !rule.has_block && f->mode == kCollect) {
      KeepImport(f, rule, out);
    } else if (rule.name == "charset") {
      /* the book's sheets are UTF-8 */
    } else if (rule.name == "font-face") {
      KeepFontFace(f, rule, out);
    } else if ((rule.name == "media" || rule.name == "supports") && rule.has_block &&
               depth < kMaxRuleDepth && !css::HasBadTokens(t, rule.prelude)) {
      std::string inner;
      KeepRules(f, rule.block, false, depth + 1, &inner);
      css::AppendTokens(t, rule.prelude, &text);
      if (!inner.empty()) *out += "@" + rule.name + " " + text + " {\n" + inner + "}\n";
    } else if (rule.name == "page" && rule.has_block && !f->oeb &&
               !css::HasBadTokens(t, rule.prelude)) {
      std::string decls;
      css::AppendTokens(t, rule.prelude, &text);
      KeepDeclarations(f, rule.block, kInPage, &decls);
      if (!decls.empty())
        *out += "@page" + (text.empty() ? "" : " " + text) + " { " + decls + " }\n";
    } else {
      f->drop(import ? CssDrops::kUnparsed : CssDrops::kAtRule);
    }
  }
  f->drops.count[CssDrops::kUnparsed] += unparsed;
}

}  // namespace pub
