/*
** The sources' stylesheets (stylesheets.h): one filter over the rules and
** declarations of cssparse.h, run in three modes (listing a style
** attribute's images in the first pass, collecting sheets before naming,
** writing a style attribute in the conversion).
*/
#include "publisher/stylesheets.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

#include "publisher/css.h"
#include "publisher/cssparse.h"
#include "publisher/decode.h"
#include "publisher/files.h"
#include "publisher/paths.h"
#include "publisher/resources.h"
#include "publisher/text.h"

namespace pub {

using css::Declaration;
using css::Range;
using css::Tok;
using css::TokenList;

bool CssDrops::any() const {
  for (int c : count)
    if (c) return true;
  return false;
}

std::string CssDrops::Describe() const {
  static const char* const kWhat[kKinds] = {
      "declaration(s) or rule(s) that do not parse",
      "position: fixed",
      "expression(), behavior or -moz-binding",
      "remote url(s) or @import(s) (never fetched)",
      "url(s) to files that are not embedded",
      "@font-face rule(s) without a local font",
      "at-rule(s) a book does not take",
      "propert(y/ies) outside the Open eBook 1.2 CSS subset",
      "direction or unicode-bidi (not allowed in EPUB)",
  };
  std::string out;
  for (int k = 0; k < kKinds; k++) {
    if (!count[k]) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(count[k]) + " " + kWhat[k];
  }
  return out;
}

std::string BookClass(const std::string& cls) {
  return IsEngineClass(cls) || cls.compare(0, 4, "src-") == 0 ? "src-" + cls : cls;
}

static const std::string kControls(
    "\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
    "\x1A\x1B\x1C\x1D\x1E\x1F\x7F");

std::string BookClassList(const std::string& classes) {
  std::string out, name;
  for (size_t i = 0; i <= classes.size(); i++) {
    if (i < classes.size() && !IsSpace(classes[i])) {
      name.push_back(classes[i]);
      continue;
    }
    /* a name XML cannot hold is no class any selector reaches */
    bool xml = name.find_first_of(kControls) == std::string::npos &&
               name.find("\xEF\xBF\xBE") == std::string::npos &&
               name.find("\xEF\xBF\xBF") == std::string::npos;
    if (!name.empty() && xml) out += (out.empty() ? "" : " ") + BookClass(name);
    name.clear();
  }
  return out;
}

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

/* The three uses of the one filter. */
enum Mode {
  kListImages, /* first pass: a style attribute's local url()s, nothing written */
  kCollect,    /* before naming: sheets; url()s become markers of resources */
  kAttribute,  /* the conversion: a style attribute, url()s to the book's images */
};

/* Until the output names are chosen, a sheet's text refers to a resource
   by a marker holding its real path, and a declaration that refers to one
   is bracketed, so that it goes when an image in it is left out later.
   These control characters never occur in CSS read by Tokenize. */
constexpr char kRefOpen = '\x01', kRefClose = '\x02', kDeclOpen = '\x03', kDeclClose = '\x04';

std::string Marker(const std::string& real_path) { return kRefOpen + real_path + kRefClose; }

struct Collector;

/* One run of the filter over one stylesheet or style attribute. */
struct Filter {
  Mode mode;
  const Book* book;
  Collector* col = nullptr; /* kCollect */
  int doc = 0;              /* the source, for resources and the log */
  std::string base;         /* where relative url()s start from */
  bool oeb = false;
  const TokenList* t = nullptr;
  int depth = 0; /* kCollect: how many @imports led to this sheet */
  CssDrops drops;
  std::vector<std::string>* images = nullptr; /* kListImages */
  void drop(CssDrops::Kind k) { drops.count[k]++; }
};

/* The collection of every sheet of the book (kCollect): the sheets and
   fonts found, to be added to the book once its images are processed. */
struct Collector {
  Book* book;
  BuildLog* log;
  std::vector<Resource> files;
  /* a sheet's real path, or folder and text of a <style>; a font's real
     path -> its real_path in files, "" when it is left out */
  std::map<std::string, std::string> by_key;
  std::set<std::string> names; /* real_path of every file */
  std::set<std::string> open;  /* sheets being read: an @import of one is a cycle */
};

std::string CollectSheet(Collector* c, int doc, const std::string& key, const std::string& shown,
                         const std::string& text, int depth);

/* A local font for a @font-face: its real path once read, "" when it is
   left out (logged). */
std::string CollectFont(Collector* c, int doc, const std::string& real) {
  auto it = c->by_key.find(real);
  if (it != c->by_key.end()) return it->second;
  Resource r{real, "", "", ""};
  std::string why;
  bool ok = ReadFont(*c->book, real, &r.data, &r.media_type, &why);
  c->by_key.emplace(real, ok ? real : "");
  if (!ok) {
    c->log->note(c->book->docs[doc].path + ": font " + LogQuote(real) + " left out: " + why);
    return "";
  }
  c->files.push_back(std::move(r));
  c->names.insert(real);
  return real;
}

/* The reference a kept url() becomes, "" when it is left out (counted).
   font: the url() is a @font-face src. */
std::string KeepUrl(Filter* f, const std::string& url, bool font) {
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
      real = CollectFont(f->col, f->doc, real);
    else if (AddImage(f->col->book, f->doc, real, f->col->log) < 0)
      real.clear();
    if (real.empty()) f->drop(CssDrops::kLocal);
    return real.empty() ? "" : Marker(real);
  }
  auto it = f->book->res_index.find(real);
  if (it == f->book->res_index.end() ||
      f->book->resources[it->second].media_type.compare(0, 6, "image/") != 0) {
    f->drop(CssDrops::kLocal);
    return "";
  }
  return RelativeHref(f->book->docs[f->doc].out_name, f->book->resources[it->second].out_name);
}

/* Appends the tokens of r with each url() rewritten; false when one is
   left out. */
bool AppendValue(Filter* f, Range r, bool font, std::string* out) {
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

/* What rule applies to a declaration, besides the general ones. */
enum Context { kInRule, kInFontFace, kInPage, kInAttribute };

/* Appends declaration d as the book writes it ("name: value;"), unless it
   is left out (counted). */
void KeepDeclaration(Filter* f, const Declaration& d, Context ctx, std::string* out) {
  const TokenList& t = *f->t;
  if (!PlainName(d.name) || css::HasBadTokens(t, d.value)) return f->drop(CssDrops::kUnparsed);
  if (ScriptProperty(d.name)) return f->drop(CssDrops::kScript);
  if (f->oeb && ctx != kInFontFace && !OebProperty(d.name)) return f->drop(CssDrops::kOeb);
  if (!f->oeb && (d.name == "direction" || d.name == "unicode-bidi"))
    return f->drop(CssDrops::kBidi);
  for (int i = d.value.begin; i < d.value.end; i++) {
    const css::Token& k = t.tokens[i];
    std::string v = Lower(k.value);
    if (k.type == Tok::kFunction && (v == "expression" || v.find("image-set") != std::string::npos))
      return f->drop(v == "expression" ? CssDrops::kScript : CssDrops::kLocal);
    if (d.name == "position" && k.type == Tok::kIdent && v == "fixed")
      return f->drop(CssDrops::kFixed);
  }
  std::string value;
  if (!AppendValue(f, d.value, ctx == kInFontFace, &value)) return;
  if (!out->empty()) *out += ' ';
  std::string decl = d.name + ": " + value + (d.important ? " !important;" : ";");
  if (value.find(kRefOpen) != std::string::npos) decl = kDeclOpen + decl + kDeclClose;
  *out += decl;
}

/* The declarations of block r, kept ones appended to *out. */
void KeepDeclarations(Filter* f, Range r, Context ctx, std::string* out) {
  int unparsed = 0;
  for (const Declaration& d : css::ParseDeclarations(*f->t, r, &unparsed))
    KeepDeclaration(f, d, ctx, out);
  f->drops.count[CssDrops::kUnparsed] += unparsed;
}

/* A selector list as the book writes it: class names through BookClass,
   the ids it selects noted in the book; false when it cannot be one. */
bool KeepSelector(Filter* f, Range r, std::string* out) {
  const TokenList& t = *f->t;
  if (r.empty() || css::HasBadTokens(t, r)) return false;
  for (int i = r.begin; i < r.end; i++) {
    Tok type = t.tokens[i].type;
    if (type == Tok::kUrl || type == Tok::kAtKeyword || type == Tok::kSemicolon ||
        type == Tok::kCdo || type == Tok::kCdc)
      return false;
    if (type == Tok::kHash && t.tokens[i].id_hash && f->mode == kCollect)
      f->col->book->sheet_ids.insert(t.tokens[i].value);
  }
  css::AppendTokens(t, r, out, [&t](int i, int* next, std::string* o) {
    bool cls = t.tokens[i].type == Tok::kDelim && t.tokens[i].value == "." &&
               i + 1 < int(t.tokens.size()) && t.tokens[i + 1].type == Tok::kIdent;
    if (!cls) return false;
    const std::string& name = t.tokens[i + 1].value;
    *o += BookClass(name) == name ? "." : ".src-";
    o->append(t.raw(i + 1));
    *next = i + 2;
    return true;
  });
  return true;
}

/* The items of a @font-face src list that name a local font (embedded) or
   an installed one (local()); false when no local font is left. */
bool KeepFontSrc(Filter* f, const Declaration& d, std::string* out) {
  const TokenList& t = *f->t;
  if (css::HasBadTokens(t, d.value)) return false;
  std::string kept;
  bool embedded = false;
  int i = d.value.begin;
  while (i < d.value.end) {
    int end = i;
    while (end < d.value.end && t.tokens[end].type != Tok::kComma)
      end = t.match[end] >= 0 ? t.match[end] + 1 : end + 1;
    Range item{i, std::min(end, d.value.end)};
    while (item.begin < item.end && t.tokens[item.begin].type == Tok::kWhitespace) item.begin++;
    std::string text, url;
    int next;
    bool has_url = !item.empty() && css::UrlAt(t, item.begin, &url, &next);
    bool installed = !item.empty() && t.tokens[item.begin].type == Tok::kFunction &&
                     Lower(t.tokens[item.begin].value) == "local";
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

void KeepFontFace(Filter* f, const css::Rule& r, std::string* out) {
  if (f->oeb || !r.has_block) return f->drop(CssDrops::kFontFace);
  int unparsed = 0;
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
  if (!src) return f->drop(CssDrops::kFontFace);
  *out += "@font-face { " + decls + " }\n";
}

/* A local @import: the sheet it names is collected too (once), and the
   rule refers to it. */
void KeepImport(Filter* f, const css::Rule& r, std::string* out) {
  const TokenList& t = *f->t;
  std::string url;
  int next = r.prelude.begin + 1;
  bool ok = !r.prelude.empty() && !css::HasBadTokens(t, r.prelude);
  if (ok && t.tokens[r.prelude.begin].type == Tok::kString)
    url = t.tokens[r.prelude.begin].value;
  else if (!ok || !css::UrlAt(t, r.prelude.begin, &url, &next))
    return f->drop(CssDrops::kUnparsed);
  std::string real, why, text;
  UrlKind kind = ResolveUrl(f->base, url, &real, &why);
  if (kind == kRemote) return f->drop(CssDrops::kRemote);
  if (kind == kOther) return f->drop(CssDrops::kLocal);
  std::string sheet =
      f->depth < kMaxImportDepth ? CollectSheet(f->col, f->doc, real, real, "", f->depth + 1) : "";
  if (sheet.empty()) return f->drop(CssDrops::kLocal);
  *out += "@import ";
  css::AppendUrl(Marker(sheet), out);
  Range media{next, r.prelude.end};
  if (!media.empty()) {
    *out += ' ';
    css::AppendTokens(t, media, out);
  }
  *out += ";\n";
}

/* Deeper nesting of @media and @supports than this is left out. */
constexpr int kMaxRuleDepth = 8;

/* The rules of r, kept ones appended to *out. */
void KeepRules(Filter* f, Range r, bool top, int depth, std::string* out) {
  const TokenList& t = *f->t;
  int unparsed = 0;
  bool imports = top; /* @import is taken only before any other rule */
  for (const css::Rule& rule : css::ParseRules(t, r, top, &unparsed)) {
    std::string text;
    if (!rule.at) {
      imports = false;
      std::string decls;
      if (!rule.has_block || !KeepSelector(f, rule.prelude, &text)) {
        f->drop(CssDrops::kUnparsed);
        continue;
      }
      KeepDeclarations(f, rule.block, kInRule, &decls);
      if (!decls.empty()) *out += text + " { " + decls + " }\n";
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

/* Where the book writes the sheet of a <style> of source doc: beside the
   source, named after it, under a path no file of the book has. */
std::string InlineSheetPath(Collector* c, int doc) {
  const SourceDoc& d = c->book->docs[doc];
  std::string stem = d.dir + "/" + Stem(BaseName(d.real_path)) + "-style";
  std::string path = stem + ".css";
  for (int n = 2; c->names.count(path) || c->book->res_index.count(path) || !RealPath(path).empty();
       n++)
    path = stem + "-" + std::to_string(n) + ".css";
  return path;
}

/* Reads the linked sheet at real path, "" when it is left out (logged). */
std::string ReadSheet(Collector* c, int doc, const std::string& real, const std::string& shown) {
  std::string why, bytes, text;
  if (!MayEmbed(*c->book, real, &why)) {
  } else if (!ReadFile(real, kMaxSheetBytes, &bytes)) {
    why = "it cannot be read or is larger than " + std::to_string(kMaxSheetBytes >> 20) + " MB";
  } else if (!SniffImage(bytes).empty() || !SniffFont(bytes).empty() ||
             (text = DecodeHtml(bytes, &why)).find('\0') != std::string::npos) {
    why = "it is not a text file";
  } else {
    return text.empty() ? " " : text;
  }
  c->log->note(c->book->docs[doc].path + ": stylesheet " + LogQuote(shown) + " left out: " + why);
  return "";
}

/* Collects (once) the sheet known by key: the file at real path key when
   text is "", else the text of a <style> of source doc (key its folder
   and text). shown names it in the log. Returns the sheet's real_path in
   the collection, "" when it is left out (logged) or is being read (an
   @import cycle). */
std::string CollectSheet(Collector* c, int doc, const std::string& key, const std::string& shown,
                         const std::string& text, int depth) {
  auto it = c->by_key.find(key);
  if (it != c->by_key.end()) return c->open.count(it->second) ? "" : it->second;
  Book* b = c->book;
  bool linked = text.empty();
  std::string css = linked ? ReadSheet(c, doc, key, shown) : text;
  std::string path = css.empty() ? "" : linked ? key : InlineSheetPath(c, doc);
  c->by_key.emplace(key, path);
  if (path.empty()) return "";
  c->names.insert(path);
  c->open.insert(path);
  TokenList tokens = css::Tokenize(css);
  std::string base = linked ? DirName(key) : b->docs[doc].dir;
  Filter f{kCollect, b, c, doc, base, b->flavor == Flavor::kOeb, &tokens, depth};
  std::string out;
  KeepRules(&f, tokens.all(), true, 0, &out);
  c->open.erase(path);
  Resource r{path, "", b->flavor == Flavor::kOeb ? "text/x-oeb1-css" : "text/css", std::move(out)};
  c->files.push_back(std::move(r));
  if (f.drops.any())
    c->log->note(b->docs[doc].path + ": stylesheet " + LogQuote(shown) + ": left out " +
                 f.drops.Describe());
  return path;
}

/* Appends to *out the text of a sheet between p and end with every marker
   replaced by the href from the sheet to the resource, and every bracketed
   declaration left out when one of its resources is not in the book. */
void ResolveMarkers(const Book& b, const Resource& sheet, size_t p, size_t end, std::string* out) {
  while (p < end) {
    size_t m = sheet.data.find_first_of("\x01\x03", p);
    if (m >= end) m = end;
    out->append(sheet.data, p, m - p);
    if (m == end) return;
    if (sheet.data[m] == kDeclOpen) {
      size_t close = sheet.data.find(kDeclClose, m);
      std::string decl;
      ResolveMarkers(b, sheet, m + 1, close, &decl);
      if (decl.find(kRefOpen) == std::string::npos)
        *out += decl;
      else if (!out->empty() && out->back() == ' ')
        out->pop_back();
      p = close + 1;
      continue;
    }
    size_t close = sheet.data.find(kRefClose, m);
    auto it = b.res_index.find(sheet.data.substr(m + 1, close - m - 1));
    if (it == b.res_index.end())
      *out += kRefOpen; /* left in: the bracketed declaration around it goes */
    else
      *out += RelativeHref(sheet.out_name, b.resources[it->second].out_name);
    p = close + 1;
  }
}

}  // namespace

void StyleAttrImages(const Book& book, int doc, const std::string& style,
                     std::vector<std::string>* images) {
  if (style.find('(') == std::string::npos) return; /* no url() */
  TokenList tokens = css::Tokenize(style);
  Filter f{kListImages, &book, nullptr, doc, book.docs[doc].dir, book.flavor == Flavor::kOeb,
           &tokens};
  f.images = images;
  std::string ignored;
  KeepDeclarations(&f, tokens.all(), kInAttribute, &ignored);
}

std::vector<Resource> CollectStylesheets(Book* book, BuildLog* log) {
  Collector c{book, log};
  for (int i = 0; i < int(book->docs.size()); i++) {
    int n = 0;
    for (const StyleRef& ref : book->docs[i].style_refs) {
      std::string sheet = ref.inline_text
                              ? CollectSheet(&c, i, book->docs[i].dir + '\n' + ref.value,
                                             "<style> " + std::to_string(++n), ref.value, 0)
                              : CollectSheet(&c, i, ref.value, ref.href, "", 0);
      std::vector<std::string>& sheets = book->docs[i].sheets;
      if (!sheet.empty() && std::find(sheets.begin(), sheets.end(), sheet) == sheets.end())
        sheets.push_back(sheet);
    }
  }
  return std::move(c.files);
}

void AddStyleResources(Book* book, std::vector<Resource> files) {
  for (Resource& r : files) {
    book->res_index.emplace(r.real_path, int(book->resources.size()));
    book->resources.push_back(std::move(r));
  }
}

void FinishStylesheets(Book* book) {
  for (Resource& r : book->resources) {
    if (r.media_type != "text/css" && r.media_type != "text/x-oeb1-css") continue;
    std::string out;
    ResolveMarkers(*book, r, 0, r.data.size(), &out);
    r.data = std::move(out);
  }
}

std::string SafeStyleAttr(const Book& book, int doc, const std::string& style, CssDrops* drops) {
  TokenList tokens = css::Tokenize(style);
  Filter f{kAttribute, &book, nullptr, doc, book.docs[doc].dir, book.flavor == Flavor::kOeb,
           &tokens};
  std::string out;
  KeepDeclarations(&f, tokens.all(), kInAttribute, &out);
  for (int k = 0; k < CssDrops::kKinds; k++) drops->count[k] += f.drops.count[k];
  return out;
}

}  // namespace pub
