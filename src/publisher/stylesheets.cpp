/*
** The sources' stylesheets (stylesheets.h): each sheet a source links or
** holds collected once and filtered (cssfilter.h), with the fonts and
** images it references, its markers resolved once the output names are
** chosen; a style attribute filtered where it is read and where written.
*/
#include "publisher/stylesheets.h"

#include <algorithm>
#include <map>
#include <set>

#include "publisher/css.h"
#include "publisher/cssfilter.h"
#include "publisher/cssparse.h"
#include "publisher/decode.h"
#include "publisher/files.h"
#include "publisher/paths.h"
#include "publisher/resources.h"
#include "publisher/text.h"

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

struct Collector;

std::string CollectFont(Collector* c, int doc, const std::string& real);
std::string CollectSheet(Collector* c, int doc, const std::string& key, const std::string& shown,
                         const std::string& text, int depth);

/* The collection of every sheet of the book (kCollect): the sheets and
   fonts found, to be added to the book once its images are processed. */
struct Collector final : SheetCollector {
  Collector(Book* b, BuildLog* l) : book(b), log(l) {}
  std::string Font(int doc, const std::string& real) override {
    return CollectFont(this, doc, real);
  }
  bool Image(int doc, const std::string& real) override {
    return AddImage(book, doc, real, log) >= 0;
  }
  std::string Import(int doc, const std::string& real, int depth) override {
    return CollectSheet(this, doc, real, real, "", depth);
  }
  void SelectsId(const std::string& id) override { book->sheet_ids.insert(id); }

  Book* book;
  BuildLog* log;
  std::vector<Resource> files;
  /* a sheet's real path, or folder and text of a <style>; a font's real
     path -> its real_path in files, "" when it is left out */
  std::map<std::string, std::string> by_key;
  std::set<std::string> names; /* real_path of every file */
  std::set<std::string> open;  /* sheets being read: an @import of one is a cycle */
};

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
  CssFilter f{kCollect, b, c, doc, base, b->flavor == Flavor::kOeb, &tokens, depth};
  std::string out;
  KeepRules(&f, tokens.all(), true, 0, &out);
  c->open.erase(path);
  if (f.drops.any())
    c->log->note(b->docs[doc].path + ": stylesheet " + LogQuote(shown) + ": left out " +
                 f.drops.Describe());
  if (out.empty()) { /* nothing a reading system would apply: no sheet */
    c->by_key[key] = "";
    c->names.erase(path);
    return "";
  }
  Resource r{path, "", b->flavor == Flavor::kOeb ? "text/x-oeb1-css" : "text/css", std::move(out)};
  c->files.push_back(std::move(r));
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
  CssFilter f{kListImages, &book, nullptr, doc, book.docs[doc].dir, book.flavor == Flavor::kOeb,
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
  CssFilter f{kAttribute, &book, nullptr, doc, book.docs[doc].dir, book.flavor == Flavor::kOeb,
              &tokens};
  std::string out;
  KeepDeclarations(&f, tokens.all(), kInAttribute, &out);
  for (int k = 0; k < CssDrops::kKinds; k++) drops->count[k] += f.drops.count[k];
  return out;
}

}  // namespace pub
