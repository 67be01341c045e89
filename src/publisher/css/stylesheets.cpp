/*
** The sources' stylesheets (stylesheets.h): each sheet a source links or
** holds collected once and filtered (cssfilter.h), with the fonts and
** images it references, its markers resolved once the output names are
** chosen; a style attribute filtered where it is read and where written.
*/
#include "publisher/css/stylesheets.h"

#include <string.h>

#include <map>
#include <set>
#include <utility>

#include "publisher/css/classes.h"
#include "publisher/css/css.h"
#include "publisher/css/cssfilter.h"
#include "publisher/css/cssparse.h"
#include "publisher/intake/decode.h"
#include "publisher/support/files.h"
#include "publisher/support/paths.h"
#include "publisher/images/resources.h"
#include "publisher/support/text.h"

namespace pub {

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
      "expression(), javascript:, progid: filters, behavior or -moz-binding",
      "remote url(s) or @import(s) (never fetched)",
      "url(s) to files that are not embedded",
      "@font-face rule(s) without a local font",
      "at-rule(s) a book does not take",
      "propert(y/ies) outside the Open eBook 1.2 CSS subset",
      "direction or unicode-bidi (not allowed in EPUB)",
      "declaration(s) of properties CSS does not have",
      "rule(s) whose selector is not valid",
      "rule(s) with Level 4 selectors epubcheck cannot read",
      "font-size value(s) reading systems reject",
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
  bool renamed =
      IsEngineClass(cls) || cls.compare(0, strlen(kRenamedClassPrefix), kRenamedClassPrefix) == 0;
  return renamed ? kRenamedClassPrefix + cls : cls;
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
    if (!name.empty() && xml) {
      if (!out.empty()) out += ' ';
      out += BookClass(name);
    }
    name.clear();
  }
  return out;
}

bool CssType(const std::string& type) {
  std::string t = Lower(Trim(type));
  return t.compare(0, 8, "text/css") == 0 && (t.size() == 8 || Trim(t.substr(8))[0] == ';');
}

/* Why a linked sheet is left out: one sentence whatever the reason, so
   that the log never tells whether a file exists. */
static const char kSheetLeftOut[] =
    "left out: not a stylesheet with a rule to keep (missing, unreadable, not named or typed as "
    "CSS, not CSS, or empty after filtering)";

namespace {

struct Collector;

std::string CollectFont(Collector* c, int doc, const std::string& real);
std::string CollectSheet(Collector* c, int doc, const std::string& key, const std::string& shown,
                         const std::string& text, bool typed, int depth);

/* The collection of every sheet of the book (kCollect): the sheets and
   fonts found, to be added to the book once its images are processed. */
struct Collector final : SheetCollector {
  Collector(const Book& b, ResourceSet* r, std::set<std::string>* ids, BuildLog* l)
      : book(&b), resources(r), sheet_ids(ids), log(l) {}
  std::string Font(int doc, const std::string& real) override {
    return CollectFont(this, doc, real);
  }
  /* an image left out counts in its sheet's line alone, as a url() to a
     missing file does; what a kept image lost (an SVG's scripts) is logged */
  bool Image(int doc, const std::string& real) override {
    BuildLog notes;
    bool kept = AddImage(*book, doc, real, resources, &notes) >= 0;
    if (kept)
      for (std::string& line : notes.lines) log->note(std::move(line));
    return kept;
  }
  /* an @import names no type: its target must be named .css */
  std::string Import(int doc, const std::string& real, int depth) override {
    return CollectSheet(this, doc, real, real, "", false, depth);
  }
  void SelectsId(const std::string& id) override { sheet_ids->insert(id); }

  const Book* book;
  ResourceSet* resources;
  std::set<std::string>* sheet_ids;
  BuildLog* log;
  std::vector<Resource> files;
  /* a sheet's real path, or folder and text of a <style>; a font's real
     path -> its real_path in files, "" when it is left out */
  std::map<std::string, std::string> by_key;
  /* the key of a <style> that is empty after filtering -> what the filter
     left out of it, for the log */
  std::map<std::string, std::string> emptied;
  std::set<std::string> names; /* real_path of every file */
  std::set<std::string> open;  /* sheets being read: an @import of one is a cycle */
  /* the stem of a <style>'s sheet name -> the next number to try, so that
     each name is claimed in constant time however many a source holds */
  std::map<std::string, int> next_number;
};

/* A local font for a @font-face: its real path once read, "" when it is
   left out. A font left out counts in its sheet's line alone, as a url()
   to a missing file does, so that the log tells nothing of files the book
   does not hold. */
std::string CollectFont(Collector* c, int, const std::string& real) {
  auto it = c->by_key.find(real);
  if (it != c->by_key.end()) return it->second;
  Resource r{real, "", "", ""};
  std::string why;
  bool ok = ReadFont(*c->book, real, &r.data, &r.media_type, &why);
  c->by_key.emplace(real, ok ? real : "");
  if (!ok) return "";
  c->files.push_back(std::move(r));
  c->names.insert(real);
  return real;
}

/* Where the book writes the sheet of a <style> of source doc: beside the
   source, named after it, under a path no file of the book has. Every
   number is tried once per stem: a name found taken stays behind. */
std::string InlineSheetPath(Collector* c, int doc) {
  const SourceDoc& d = c->book->docs[doc];
  std::string stem = d.dir() + "/" + Stem(BaseName(d.real_path())) + "-style";
  int& next = c->next_number[stem];
  for (;;) {
    std::string path = next == 0 ? stem + ".css" : stem + "-" + std::to_string(next) + ".css";
    next = next == 0 ? 2 : next + 1;
    if (!c->names.count(path) && !c->book->resources.contains(path) && RealPath(path).empty())
      return path;
  }
}

/* Whether the file at real path is named as a stylesheet. */
bool NamedCss(const std::string& real) {
  std::string name = BaseName(real);
  return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".css";
}

/* The text of the linked sheet at real path, "" when it cannot be one: a
   file the book may not embed, that cannot be read, or is no text. */
std::string ReadSheet(const Book& b, const std::string& real) {
  std::string why, bytes, text;
  /* read along the checked path, never through a link put there since */
  if (!MayEmbed(b, real, &why) || !ReadFileNoFollow(real, kMaxSheetBytes, &bytes) ||
      !SniffImage(bytes).empty() || !SniffFont(bytes).empty())
    return "";
  text = DecodeHtml(bytes, &why);
  return text.find('\0') == std::string::npos ? text : "";
}

/* Collects (once) the sheet known by key: the file at real path key when
   text is "", else the text of a <style> of source doc (key its folder
   and text). A file must be named .css, or typed (linked with type
   text/css); every sheet must keep a rule after filtering. shown names it
   in the log. Returns the sheet's real_path in the collection, "" when it
   is left out or is being read (an @import cycle); the caller logs a left
   out sheet, so that the log tells nothing of files that are not kept. */
std::string CollectSheet(Collector* c, int doc, const std::string& key, const std::string& shown,
                         const std::string& text, bool typed, int depth) {
  bool linked = text.empty();
  if (linked && !typed && !NamedCss(key)) return "";
  auto it = c->by_key.find(key);
  if (it != c->by_key.end()) return c->open.count(it->second) ? "" : it->second;
  const Book* b = c->book;
  std::string css = linked ? ReadSheet(*b, key) : text;
  c->by_key.emplace(key, "");
  if (css.empty()) return "";
  if (linked) {
    c->by_key[key] = key; /* an @import of it from here on is a cycle */
    c->open.insert(key);
  }
  TokenList tokens = css::Tokenize(css);
  std::string base = linked ? DirName(key) : b->docs[doc].dir();
  CssFilter f{kCollect, b, c, doc, base, b->flavor == Flavor::kOeb, &tokens, depth};
  std::string out;
  KeepRules(&f, tokens.all(), true, 0, &out);
  c->open.erase(key);
  if (Trim(out).empty()) {
    c->by_key[key] = "";
    if (!linked) c->emptied[key] = f.drops.Describe();
    return "";
  }
  std::string path = linked ? key : InlineSheetPath(c, doc);
  c->by_key[key] = path;
  c->names.insert(path);
  Resource r{path, "", b->flavor == Flavor::kOeb ? "text/x-oeb1-css" : "text/css", std::move(out)};
  c->files.push_back(std::move(r));
  if (f.drops.any())
    c->log->note(b->docs[doc].path() + ": stylesheet " + LogQuote(shown) + ": left out " +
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
    const Resource* r = b.resources.get(sheet.data.substr(m + 1, close - m - 1));
    if (!r)
      *out += kRefOpen; /* left in: the bracketed declaration around it goes */
    else
      *out += RelativeHref(sheet.out_name, r->out_name);
    p = close + 1;
  }
}

}  // namespace

void StyleAttrImages(const Book& book, int doc, const std::string& style,
                     std::vector<std::string>* images) {
  if (style.find('(') == std::string::npos) return; /* no url() */
  TokenList tokens = css::Tokenize(style);
  CssFilter f{kListImages, &book, nullptr, doc, book.docs[doc].dir(), book.flavor == Flavor::kOeb,
              &tokens};
  f.images = images;
  std::string ignored;
  KeepDeclarations(&f, tokens.all(), kInAttribute, &ignored);
}

std::vector<Resource> CollectStylesheets(const Book& book, std::vector<SourceDoc>* docs,
                                         ResourceSet* resources, std::set<std::string>* sheet_ids,
                                         BuildLog* log) {
  Collector c{book, resources, sheet_ids, log};
  /* a sheet left out is logged once per folder and href (or text): the
     line of the first source that uses it stands for the others */
  std::set<std::pair<bool, std::string>> logged; /* (inline, key) */
  /* the names spelled alike with the same stylesheets link the same
     sheets: the first one's list is shared by the others */
  std::map<std::pair<const SourceFile*, const std::vector<StyleRef>*>, int> collected;
  for (int i = 0; i < int(docs->size()); i++) {
    SourceDoc& d = (*docs)[size_t(i)];
    auto [first, fresh] = collected.emplace(std::pair(d.file.get(), &d.style_refs.get()), i);
    if (!fresh) {
      d.sheets = (*docs)[size_t(first->second)].sheets;
      continue;
    }
    std::set<std::string> linked; /* d.sheets as a set, so that a long list stays cheap */
    int n = 0;
    for (const StyleRef& ref : d.style_refs) {
      std::string sheet;
      if (ref.inline_text) {
        std::string key = d.dir() + '\n' + ref.value, shown = "<style> " + std::to_string(++n);
        sheet = CollectSheet(&c, i, key, shown, ref.value, false, 0);
        if (sheet.empty() && logged.insert({true, key}).second) {
          const std::string& what = c.emptied[key];
          log->note(d.path() + ": stylesheet " + LogQuote(shown) +
                    " left out: it is empty after filtering" +
                    (what.empty() ? "" : " (" + what + ")"));
        }
      } else {
        /* every local sheet that is not kept reads the same, whether
           its file exists or not */
        if (!ref.value.empty()) sheet = CollectSheet(&c, i, ref.value, ref.href, "", ref.typed, 0);
        if (sheet.empty() && logged.insert({false, d.dir() + '\n' + ref.href}).second)
          log->note(d.path() + ": stylesheet " + LogQuote(ref.href) + " " + kSheetLeftOut);
      }
      if (!sheet.empty() && linked.insert(sheet).second) d.sheets.Edit().push_back(sheet);
    }
  }
  return std::move(c.files);
}

bool IsStylesheet(const Resource& r) {
  return r.media_type == "text/css" || r.media_type == "text/x-oeb1-css";
}

void FinishStylesheets(const Book& book, ResourceSet* resources) {
  for (Resource& r : *resources) {
    if (!IsStylesheet(r)) continue;
    std::string out;
    ResolveMarkers(book, r, 0, r.data.size(), &out);
    r.data = std::move(out);
  }
}

std::string SafeStyleAttr(const Book& book, int doc, const std::string& style, CssDrops* drops) {
  TokenList tokens = css::Tokenize(style);
  CssFilter f{kAttribute, &book, nullptr, doc, book.docs[doc].dir(), book.flavor == Flavor::kOeb,
              &tokens};
  std::string out;
  KeepDeclarations(&f, tokens.all(), kInAttribute, &out);
  for (int k = 0; k < CssDrops::kKinds; k++) drops->count[k] += f.drops.count[k];
  return out;
}

}  // namespace pub
