/*
** HTML intake: sources of any encoding are parsed with gumbo and written
** out with libxml2 as valid XHTML (EPUB) or OEB 1.2 Basic documents.
*/
#include "publisher/html.h"

#include <errno.h>
#include <gumbo.h>
#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string.h>

#include <array>
#include <unordered_set>

#include "publisher/ids.h"
#include "publisher/paths.h"
#include "publisher/threads.h"
#include "publisher/toc.h"

namespace pub {
namespace {

constexpr const char* kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr const char* kOebDocPublic = "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Document//EN";
constexpr const char* kOebDocSystem = "http://openebook.org/dtds/oeb-1.2/oebdoc12.dtd";

/* Elements nested deeper than this are left out, in both passes alike, so
   that hostile input cannot exhaust the stack. */
constexpr int kMaxDepth = 200;

/* What becomes of an HTML element. */
enum Kind : unsigned char {
  kDrop,     /* element and content left out */
  kUnwrap,   /* content kept, element left out */
  kBlock,    /* block element with flow content */
  kText,     /* block element with phrasing content: p, h1-h6, pre, ... */
  kInline,   /* phrasing element; a div when it holds blocks */
  kSpanLike, /* presentational or transparent: inline or div by content */
  kVoid,     /* br, hr, img, col */
};

/* epub/oeb: the element written for each flavour; cls: a class that keeps
   the presentational meaning (styled by the book's stylesheet). */
struct Rule {
  GumboTag tag;
  Kind kind;
  const char* epub;
  const char* oeb;
  const char* cls;
};

// Each row holds the names for both flavours: TT, for instance, is written as span in EPUB and as
// tt in OEB, with the class tt in both. The names are null in the kUnwrap rows, where no element
// is written, so code that reads epub or oeb has to settle that kind first.
const Rule kRules[] = {
    {GUMBO_TAG_P, kText, "p", "p", nullptr},
    {GUMBO_TAG_H1, kText, "h1", "h1", nullptr},
    {GUMBO_TAG_H2, kText, "h2", "h2", nullptr},
    {GUMBO_TAG_H3, kText, "h3", "h3", nullptr},
    {GUMBO_TAG_H4, kText, "h4", "h4", nullptr},
    {GUMBO_TAG_H5, kText, "h5", "h5", nullptr},
    {GUMBO_TAG_H6, kText, "h6", "h6", nullptr},
    {GUMBO_TAG_PRE, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_LISTING, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_XMP, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_PLAINTEXT, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_ADDRESS, kText, "address", "address", nullptr},
    {GUMBO_TAG_DT, kText, "dt", "dt", nullptr},
    {GUMBO_TAG_CAPTION, kText, "caption", "caption", nullptr},
    {GUMBO_TAG_DIV, kBlock, "div", "div", nullptr},
    {GUMBO_TAG_BLOCKQUOTE, kBlock, "blockquote", "blockquote", nullptr},
    {GUMBO_TAG_CENTER, kBlock, "div", "div", "center"},
    {GUMBO_TAG_UL, kBlock, "ul", "ul", nullptr},
    {GUMBO_TAG_OL, kBlock, "ol", "ol", nullptr},
    {GUMBO_TAG_DIR, kBlock, "ul", "ul", nullptr},
    {GUMBO_TAG_MENU, kBlock, "ul", "ul", nullptr},
    {GUMBO_TAG_LI, kBlock, "li", "li", nullptr},
    {GUMBO_TAG_DL, kBlock, "dl", "dl", nullptr},
    {GUMBO_TAG_DD, kBlock, "dd", "dd", nullptr},
    {GUMBO_TAG_TABLE, kBlock, "table", "table", nullptr},
    {GUMBO_TAG_THEAD, kBlock, "thead", "thead", nullptr},
    {GUMBO_TAG_TBODY, kBlock, "tbody", "tbody", nullptr},
    {GUMBO_TAG_TFOOT, kBlock, "tfoot", "tfoot", nullptr},
    {GUMBO_TAG_TR, kBlock, "tr", "tr", nullptr},
    {GUMBO_TAG_TD, kBlock, "td", "td", nullptr},
    {GUMBO_TAG_TH, kBlock, "th", "th", nullptr},
    {GUMBO_TAG_COLGROUP, kBlock, "colgroup", "colgroup", nullptr},
    {GUMBO_TAG_ARTICLE, kBlock, "div", "div", "article"},
    {GUMBO_TAG_SECTION, kBlock, "div", "div", "section"},
    {GUMBO_TAG_NAV, kBlock, "div", "div", "nav"},
    {GUMBO_TAG_ASIDE, kBlock, "div", "div", "aside"},
    {GUMBO_TAG_HGROUP, kBlock, "div", "div", "hgroup"},
    {GUMBO_TAG_HEADER, kBlock, "div", "div", "header"},
    {GUMBO_TAG_FOOTER, kBlock, "div", "div", "footer"},
    {GUMBO_TAG_MAIN, kBlock, "div", "div", "main"},
    {GUMBO_TAG_FIGURE, kBlock, "div", "div", "figure"},
    {GUMBO_TAG_FIGCAPTION, kBlock, "div", "div", "figcaption"},
    {GUMBO_TAG_DETAILS, kBlock, "div", "div", "details"},
    {GUMBO_TAG_SUMMARY, kBlock, "div", "div", "summary"},
    {GUMBO_TAG_FIELDSET, kBlock, "div", "div", "fieldset"},
    {GUMBO_TAG_LEGEND, kBlock, "div", "div", "legend"},
    {GUMBO_TAG_MULTICOL, kBlock, "div", "div", nullptr},
    {GUMBO_TAG_EM, kInline, "em", "em", nullptr},
    {GUMBO_TAG_STRONG, kInline, "strong", "strong", nullptr},
    {GUMBO_TAG_B, kInline, "b", "b", nullptr},
    {GUMBO_TAG_I, kInline, "i", "i", nullptr},
    {GUMBO_TAG_SMALL, kInline, "small", "small", nullptr},
    {GUMBO_TAG_BIG, kInline, "span", "big", "big"},
    {GUMBO_TAG_TT, kInline, "span", "tt", "tt"},
    {GUMBO_TAG_CITE, kInline, "cite", "cite", nullptr},
    {GUMBO_TAG_Q, kInline, "q", "q", nullptr},
    {GUMBO_TAG_DFN, kInline, "dfn", "dfn", nullptr},
    {GUMBO_TAG_ABBR, kInline, "abbr", "abbr", nullptr},
    {GUMBO_TAG_ACRONYM, kInline, "abbr", "acronym", nullptr},
    {GUMBO_TAG_CODE, kInline, "code", "code", nullptr},
    {GUMBO_TAG_VAR, kInline, "var", "var", nullptr},
    {GUMBO_TAG_SAMP, kInline, "samp", "samp", nullptr},
    {GUMBO_TAG_KBD, kInline, "kbd", "kbd", nullptr},
    {GUMBO_TAG_SUB, kInline, "sub", "sub", nullptr},
    {GUMBO_TAG_SUP, kInline, "sup", "sup", nullptr},
    {GUMBO_TAG_SPAN, kInline, "span", "span", nullptr},
    {GUMBO_TAG_TIME, kInline, "span", "span", nullptr},
    {GUMBO_TAG_MARK, kInline, "span", "span", "mark"},
    {GUMBO_TAG_BDI, kInline, "span", "span", nullptr},
    {GUMBO_TAG_BDO, kInline, "span", "span", nullptr},
    {GUMBO_TAG_RUBY, kInline, "ruby", "span", nullptr},
    {GUMBO_TAG_RT, kInline, "rt", "span", nullptr},
    {GUMBO_TAG_RP, kInline, "rp", "span", nullptr},
    {GUMBO_TAG_A, kSpanLike, "a", "a", nullptr},
    {GUMBO_TAG_INS, kSpanLike, "ins", "ins", nullptr},
    {GUMBO_TAG_DEL, kSpanLike, "del", "del", nullptr},
    {GUMBO_TAG_FONT, kSpanLike, "span", "span", nullptr},
    {GUMBO_TAG_U, kSpanLike, "span", "span", "u"},
    {GUMBO_TAG_S, kSpanLike, "span", "span", "strike"},
    {GUMBO_TAG_STRIKE, kSpanLike, "span", "span", "strike"},
    {GUMBO_TAG_BLINK, kSpanLike, "span", "span", nullptr},
    {GUMBO_TAG_MARQUEE, kSpanLike, "span", "span", nullptr},
    {GUMBO_TAG_NOBR, kSpanLike, "span", "span", "nobr"},
    {GUMBO_TAG_BR, kVoid, "br", "br", nullptr},
    {GUMBO_TAG_HR, kVoid, "hr", "hr", nullptr},
    {GUMBO_TAG_IMG, kVoid, "img", "img", nullptr},
    {GUMBO_TAG_IMAGE, kVoid, "img", "img", nullptr},
    {GUMBO_TAG_COL, kVoid, "col", "col", nullptr},
    {GUMBO_TAG_FORM, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_LABEL, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_NOFRAMES, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_DATA, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_RB, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_RTC, kUnwrap, nullptr, nullptr, nullptr},
    /* empty in the HTML they come from, but parsed today as containers of
       whatever follows them: keep that content */
    {GUMBO_TAG_SPACER, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_NEXTID, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_BODY, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_HTML, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_UNKNOWN, kUnwrap, nullptr, nullptr, nullptr},
};

/* The rule for a tag; tags not in the table are dropped with their
   content (head elements, scripts, embedded objects, forms' controls). */
const Rule& RuleFor(GumboTag tag) {
  // Built once, on the first call, as a table indexed by tag: the first loop makes kDrop the
  // answer for every tag, the second overwrites those kRules lists. C++ makes the initialisation
  // of a function's static thread-safe, which matters because ConvertAll runs conversions in
  // parallel.
  static const std::array<Rule, GUMBO_TAG_LAST + 1> table = [] {
    std::array<Rule, GUMBO_TAG_LAST + 1> t{};
    for (size_t i = 0; i < t.size(); i++) t[i] = {GumboTag(i), kDrop, nullptr, nullptr, nullptr};
    for (const Rule& r : kRules) t[r.tag] = r;
    return t;
  }();
  // Values from GUMBO_TAG_LAST up are read as GUMBO_TAG_UNKNOWN, whose rule is kUnwrap: a known
  // tag missing from kRules loses its content, an unrecognised one keeps it.
  return table[tag < GUMBO_TAG_LAST ? tag : GUMBO_TAG_UNKNOWN];
}

bool IsElement(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

/* The element's rule, or kDrop for foreign (SVG, MathML) elements. */
const Rule& RuleOf(const GumboElement* el) {
  static const Rule foreign = {GUMBO_TAG_UNKNOWN, kDrop, nullptr, nullptr, nullptr};
  return el->tag_namespace == GUMBO_NAMESPACE_HTML ? RuleFor(el->tag) : foreign;
}

const char* Attr(const GumboElement* el, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&el->attributes, name);
  return a ? a->value : nullptr;
}

// Levels 1 to 3 are the headings that enter SourceDoc::headings; h4 to h6 return 0 and are handled
// as plain text blocks. ScanNode, EmitId and EmitElement all ask this function, so that the list
// is filled and read back for the same elements.
int NavLevel(const GumboElement* el) {
  if (el->tag_namespace != GUMBO_NAMESPACE_HTML) return 0;
  if (el->tag == GUMBO_TAG_H1) return 1;
  if (el->tag == GUMBO_TAG_H2) return 2;
  if (el->tag == GUMBO_TAG_H3) return 3;
  return 0;
}

/* The anchor an element defines: its id, else an <a>'s name. */
std::string RawId(const GumboElement* el) {
  const char* id = Attr(el, "id");
  if (!id && el->tag == GUMBO_TAG_A) id = Attr(el, "name");
  return id ? id : "";
}

/* True when tag is a well-formed BCP 47 language tag (syntax only). */
bool IsLanguageTag(const std::string& tag) {
  /* language (2-3 or 4-8 letters, or x/i for private use and grandfathered
     tags) followed by subtags of 1-8 letters or digits. */
  size_t i = 0, n = tag.size(), first = 0;
  while (i < n && isalpha(static_cast<unsigned char>(tag[i]))) i++;
  // first is the length of the leading run of letters: "en-US" gives 2 and goes on to its subtag,
  // while "e" is refused and only x and i pass as single letters.
  first = i;
  if (!(first >= 2 && first <= 8) &&
      !(first == 1 && (tolower(tag[0]) == 'x' || tolower(tag[0]) == 'i')))
    return false;
  while (i < n) {
    if (tag[i] != '-') return false;
    size_t start = ++i;
    while (i < n && isalnum(static_cast<unsigned char>(tag[i]))) i++;
    if (i - start < 1 || i - start > 8) return false;
  }
  return true;
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) b++;
  while (e > b && IsSpace(s[e - 1])) e--;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return s;
}

/* Appends the text of n with white space collapsed, skipping what the
   writer leaves out. */
void AppendText(const GumboNode* n, int depth, std::string* out) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
      n->type == GUMBO_NODE_CDATA) {
    for (const char* p = n->v.text.text; *p; p++) {
      if (IsSpace(*p)) {
        // The test looks at the end of out, not of this node, so a run of blanks spanning several
        // nodes gives one space and leading blanks give none: "a " followed by " b" in another
        // element gives "a b". One trailing blank can remain, which callers trim.
        if (!out->empty() && out->back() != ' ') out->push_back(' ');
      } else {
        out->push_back(*p);
      }
    }
    return;
  }
  if (!IsElement(n) || depth > kMaxDepth || RuleOf(&n->v.element).kind == kDrop) return;
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    AppendText(static_cast<const GumboNode*>(kids.data[i]), depth + 1, out);
}

std::string TextOf(const GumboNode* n, int depth) {
  std::string s;
  AppendText(n, depth, &s);
  return Trim(s);
}

const GumboNode* Child(const GumboNode* root, GumboTag tag) {
  const GumboVector& kids = root->v.element.children;
  for (unsigned i = 0; i < kids.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
    if (IsElement(k) && k->v.element.tag == tag) return k;
  }
  return nullptr;
}

/* ---- decoding ---- */

bool ValidUtf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > n) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    unsigned cp = c & (0x3F >> (len - 1));
    for (int k = 1; k < len; k++) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 passes the byte tests
    // but yields 0, which is below 0x800.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

/* Converts with iconv; a byte sequence the charset does not define becomes
   U+FFFD. False when iconv does not know the charset. */
bool Iconv(const char* from, const std::string& in, size_t unit, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char buf[4096];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    // iconv advances ip and il past what it converted, even when it fails, so the bytes in buf are
    // appended before the result is looked at. E2BIG only means that buf is full, and the next
    // turn carries on from ip.
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out->append(buf, op - buf);
    if (r == size_t(-1) && errno != E2BIG) {
      out->append("\xEF\xBF\xBD");
      // unit is the width of a code unit, 1 for byte charsets and 2 for UTF-16, so skipping it
      // keeps a UTF-16 stream aligned. Taking the smaller of il and unit covers a lone last byte,
      // and since such a failure consumes input the loop comes to an end.
      size_t skip = il < unit ? il : unit;
      ip += skip;
      il -= skip;
    }
  }
  iconv_close(cd);
  return true;
}

/* The charset a <meta> in the first 1024 bytes declares, lower case. */
std::string MetaCharset(const std::string& bytes) {
  std::string head = Lower(bytes.substr(0, 1024));
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    size_t end = head.find('>', at);
    std::string tag = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The whole tag is searched for the word, which finds both spellings: a charset attribute, and
    // a content attribute such as "text/html; charset=koi8-r". Blanks and a quote before the value
    // are stepped over below.
    size_t c = tag.find("charset");
    if (c == std::string::npos) continue;
    c += 7;
    while (c < tag.size() && IsSpace(tag[c])) c++;
    if (c >= tag.size() || tag[c] != '=') continue;
    c++;
    while (c < tag.size() && (IsSpace(tag[c]) || tag[c] == '"' || tag[c] == '\'')) c++;
    size_t e = c;
    while (e < tag.size() &&
           (isalnum(static_cast<unsigned char>(tag[e])) || strchr("-_.:", tag[e])))
      e++;
    if (e > c) return tag.substr(c, e - c);
  }
  return "";
}

/* Maps a declared label to the charset used, as browsers do: the Latin-1
   family means Windows-1252, a UTF-16 label in an 8-bit file means UTF-8. */
std::string CanonicalCharset(const std::string& label) {
  static const char* const kUtf8[] = {
      "utf-8", "utf8", "unicode-1-1-utf-8", "utf-16", "utf-16le", "utf-16be", "unicode"};
  static const char* const kLatin1[] = {"iso-8859-1", "iso8859-1",    "iso_8859-1", "latin1",
                                        "l1",         "us-ascii",     "ascii",      "cp1252",
                                        "x-cp1252",   "windows-1252", "cp819",      "ibm819"};
  for (const char* l : kUtf8)
    if (label == l) return "utf-8";
  for (const char* l : kLatin1)
    if (label == l) return "windows-1252";
  return label;
}

}  // namespace

// Returns the source as UTF-8 and names the encoding used. The evidence is tried from strongest to
// weakest: a byte order mark, the charset a meta tag declares, valid UTF-8 throughout, and
// Windows-1252 for the rest.
std::string DecodeHtml(const std::string& bytes, std::string* encoding) {
  std::string out;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *encoding = "utf-8";
    return bytes.substr(3);
  }
  if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
    *encoding = bytes[0] == '\xFF' ? "utf-16le" : "utf-16be";
    Iconv(bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE", bytes.substr(2), 2, &out);
    return out;
  }
  std::string declared = CanonicalCharset(MetaCharset(bytes));
  if (declared == "utf-8") {
    *encoding = declared;
    return bytes; /* gumbo turns invalid sequences into U+FFFD */
  }
  if (!declared.empty() && Iconv(declared.c_str(), bytes, 1, &out)) {
    *encoding = declared;
    return out;
  }
  if (ValidUtf8(bytes)) {
    *encoding = "utf-8";
    return bytes;
  }
  *encoding = "windows-1252";
  Iconv("WINDOWS-1252", bytes, 1, &out);
  return out;
}

/* ---- first pass ---- */

namespace {

struct Scan {
  Book* book;
  int doc;
  BuildLog* log;
};

// Adds an image that resolves to a file to the document's images, in document order and with
// repeats kept. Any other outcome is only noted in the log, with a reason set here for remote
// images and documents, or else the one ResolveHref gave.
void ScanImage(Scan* s, const char* src) {
  const SourceDoc& d = s->book->docs[s->doc];
  Href h = ResolveHref(*s->book, s->doc, src);
  std::string why = h.why;
  if (h.kind == Href::kFile) {
    s->book->docs[s->doc].images.push_back(h.url);
    return;
  }
  if (h.kind == Href::kExternal) why = "remote images are not fetched";
  if (h.kind == Href::kDoc) why = "it is an HTML document, not an image";
  s->log->note(d.path + ": image \"" + src + "\" left out: " + why);
}

// Walks the body in document order and fills the document's ids, headings, link targets and
// images. EmitElement later visits the tree with the same depth count and the same dropped kinds,
// and EmitId relies on meeting the headings in the order they are pushed here.
void ScanNode(Scan* s, const GumboNode* n, int depth) {
  if (!IsElement(n)) return;
  const GumboElement* el = &n->v.element;
  if (depth > kMaxDepth || RuleOf(el).kind == kDrop) return;
  SourceDoc& d = s->book->docs[s->doc];
  std::string id = SanitizeId(RawId(el));
  // insert reports whether the id is new, so the first element with an id owns it. A heading whose
  // id repeats an earlier one is stored without an id and gets one from NameHeadings.
  bool fresh = !id.empty() && d.ids.insert(id).second;
  if (int level = NavLevel(el)) d.headings.push_back({level, TextOf(n, depth), fresh ? id : ""});
  const char* href = el->tag == GUMBO_TAG_A ? Attr(el, "href") : nullptr;
  if (href) {
    Href h = ResolveHref(*s->book, s->doc, href);
    // Only a link with a fragment needs an anchor to be written; one to a whole document needs
    // none. The target is stored with the document holding the link, though h.doc may be another.
    if (h.kind == Href::kDoc && !h.fragment.empty()) d.targets.push_back({h.doc, h.fragment});
  }
  const char* src = Attr(el, "src");
  if (src && (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE)) ScanImage(s, src);
  for (unsigned i = 0; i < el->children.length; i++)
    ScanNode(s, static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
}

/* Gives every heading with text but without an anchor a fresh one, and
   marks them targeted: the navigation links to them. */
void NameHeadings(Book* book, int doc) {
  // Runs after the whole body has been scanned, when d.ids holds the ids met there, so a made-up
  // id cannot clash with an anchor further down.
  SourceDoc& d = book->docs[doc];
  int n = 0;
  for (Heading& h : d.headings) {
    // A heading without text gives the navigation nothing to show, so its stored id is cleared.
    // The entry itself stays, because EmitId counts entries to find the right one.
    if (h.text.empty()) {
      h.id.clear();
      continue;
    }
    // n runs on across headings and past ids already taken: if the source uses h-1 itself, the
    // first heading without an anchor becomes h-2.
    while (h.id.empty()) {
      std::string id = "h-" + std::to_string(++n);
      if (d.ids.insert(id).second) h.id = id;
    }
    d.targets.push_back({doc, h.id});
  }
}

/* Notes a source's own stylesheets, which the book's stylesheet replaces. */
void ScanHead(Scan* s, const GumboNode* head) {
  const GumboVector& kids = head->v.element.children;
  for (unsigned i = 0; i < kids.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
    if (!IsElement(k)) continue;
    const char* rel = Attr(&k->v.element, "rel");
    bool sheet = k->v.element.tag == GUMBO_TAG_STYLE ||
                 (k->v.element.tag == GUMBO_TAG_LINK && rel && Lower(rel) == "stylesheet");
    if (sheet) {
      s->log->note(s->book->docs[s->doc].path +
                   ": its own style sheets are not used; the book has one stylesheet");
      return;
    }
  }
}

}  // namespace

void ScanSource(Book* book, int doc, BuildLog* log) {
  SourceDoc& d = book->docs[doc];
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, d.text.data(), d.text.size());
  Scan s{book, doc, log};
  const char* lang = Attr(&out->root->v.element, "lang");
  if (!lang) lang = Attr(&out->root->v.element, "xml:lang");
  if (lang && IsLanguageTag(Trim(lang))) d.lang = Trim(lang);
  if (const GumboNode* head = Child(out->root, GUMBO_TAG_HEAD)) {
    if (const GumboNode* title = Child(head, GUMBO_TAG_TITLE)) {
      const GumboVector& kids = title->v.element.children;
      // The title's children are read one by one because the title element is not in kRules:
      // AppendText on the element itself would treat it as dropped and add nothing.
      for (unsigned i = 0; i < kids.length; i++)
        AppendText(static_cast<const GumboNode*>(kids.data[i]), 0, &d.title);
      d.title = Trim(d.title);
    }
    ScanHead(&s, head);
  }
  if (const GumboNode* body = Child(out->root, GUMBO_TAG_BODY)) ScanNode(&s, body, 0);
  NameHeadings(book, doc);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
}

/* ---- second pass ---- */

namespace {

/* How a container takes its children: as they come, or (for content the
   target does not allow there) with stray content wrapped. */
enum Mode { kFlow, kBlockOnly, kList, kDefList };

// Where converted nodes go: box is the container being filled, and mode says which children it
// accepts. wrap is the element that currently collects stray content, or null when none is open;
// it is already a child of box, which owns it.
struct Sink {
  xmlNodePtr box;
  Mode mode;
  xmlNodePtr wrap = nullptr;
};

// The state of one document's second pass, made afresh for each ConvertSource call, so parallel
// conversions do not share it. blocky holds pointers into the gumbo tree and is of use only while
// that tree lives. The counters on the last line are reported by LogRemovals.
struct Conv {
  const Book* book;
  int doc;
  bool oeb;
  BuildLog* log;
  xmlDocPtr xdoc;
  xmlNsPtr ns;
  std::unordered_set<const GumboNode*> blocky; /* inline elements holding blocks */
  std::set<std::string> emitted;               /* ids written so far */
  size_t heading = 0;                          /* next entry of headings */
  int pre = 0;                                 /* inside pre */
  int handlers = 0, js_urls = 0, foreign = 0, deep = 0;
};

/* Marks the inline elements that hold block content; returns whether n
   puts block content into its parent. */
bool MarkBlocky(Conv* c, const GumboNode* n, int depth) {
  if (!IsElement(n) || depth > kMaxDepth) return false;
  const GumboElement* el = &n->v.element;
  const Rule& r = RuleOf(el);
  if (r.kind == kDrop) return false;
  bool any = false;
  // The |= calls MarkBlocky for every child, even after one returned true; with a short-circuiting
  // || the inline elements in later siblings would go unmarked.
  for (unsigned i = 0; i < el->children.length; i++)
    any |= MarkBlocky(c, static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
  // An i holding a div is marked and, as it passes true up, so is a font around it. OutName then
  // writes both as div, since inline elements may not hold blocks.
  if (any && (r.kind == kInline || r.kind == kSpanLike || r.kind == kText)) c->blocky.insert(n);
  switch (r.kind) {
    case kBlock:
    case kText:
      return true;
    case kVoid:
      return el->tag == GUMBO_TAG_HR;
    default:
      return any;
  }
}

bool Named(xmlNodePtr n, const char* name) {
  return n->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

bool BlankText(xmlNodePtr n) {
  if (n->type != XML_TEXT_NODE) return false;
  for (const xmlChar* p = n->content; p && *p; p++)
    if (!IsSpace(char(*p))) return false;
  return true;
}

// The new node is attached to nothing: the caller must hand it to Put, link it or free it, as
// xmlFreeDoc reaches only nodes in the tree.
xmlNodePtr NewElement(Conv* c, const char* name) {
  return xmlNewDocNode(c->xdoc, c->ns, BAD_CAST name, nullptr);
}

/* Adds node to the sink's container, wrapping content the container may
   not hold directly: inline content in an OEB body or blockquote goes into
   a p, anything but li in a list into an li, anything but dt/dd into a dd. */
void Put(Conv* c, Sink* s, xmlNodePtr node, bool block) {
  bool direct = s->mode == kFlow || (s->mode == kBlockOnly && block) ||
                (s->mode == kList && Named(node, "li")) ||
                (s->mode == kDefList && (Named(node, "dt") || Named(node, "dd")));
  // Blank text between proper children is added as it is, for a p or li opened around it would
  // have no real content. With a wrapper open, blanks belong to the stray run and join it.
  if (direct || (!s->wrap && BlankText(node))) {
    // A proper child closes the open wrapper, so stray content after it starts a new one. In an
    // OEB body the run text, b, div, text becomes a p with text and b, the div, and a second p,
    // which keeps the order.
    if (direct) s->wrap = nullptr;
    // xmlAddChild may merge a text node into a neighbouring one and free it, so a text node must
    // not be used again after Put.
    xmlAddChild(s->box, node);
    return;
  }
  if (!s->wrap) {
    s->wrap = NewElement(c, s->mode == kBlockOnly ? "p" : s->mode == kList ? "li" : "dd");
    xmlAddChild(s->box, s->wrap);
  }
  xmlAddChild(s->wrap, node);
}

/* Text with the characters XML and HTML do not allow (C0 and C1 controls
   but tab and line ends, U+FFFE, U+FFFF) removed. */
std::string CleanText(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') continue;
    if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
      p++;
      continue;
    }
    if (p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
      p += 2;
      continue;
    }
    out.push_back(char(*p));
  }
  return out;
}

void PutText(Conv* c, Sink* s, const char* text) {
  std::string t = CleanText(text);
  if (t.empty()) return;
  Put(c, s, xmlNewDocTextLen(c->xdoc, BAD_CAST t.data(), int(t.size())), false);
}

// Chosen by the name written, not by the source tag: a dir written as ul is filled as a list, and
// an li that became a div takes flow content.
Mode ModeFor(Conv* c, const char* name) {
  if (!strcmp(name, "ul") || !strcmp(name, "ol")) return kList;
  if (!strcmp(name, "dl")) return kDefList;
  if (c->oeb && (!strcmp(name, "body") || !strcmp(name, "blockquote"))) return kBlockOnly;
  return kFlow;
}

void EmitNode(Conv* c, const GumboNode* n, Sink* s, int depth);

// Unwrapping an element means calling this with the parent's own sink, so its children are judged
// by the container they end up in: an li inside a form inside a ul still counts as a list item.
void EmitChildren(Conv* c, const GumboElement* el, Sink* s, int depth) {
  for (unsigned i = 0; i < el->children.length; i++)
    EmitNode(c, static_cast<const GumboNode*>(el->children.data[i]), s, depth + 1);
}

/* ---- presentational attributes into CSS ---- */

bool AllDigits(const std::string& v) {
  // At most six digits pass, which keeps std::stoi on a checked value within int. Signs, blanks
  // and an empty string are refused, so callers trim first.
  return !v.empty() && v.size() < 7 && v.find_first_not_of("0123456789") == std::string::npos;
}

/* A CSS colour from an HTML colour attribute, "" when it is none. */
std::string CssColor(const std::string& raw) {
  std::string v = Trim(raw);
  std::string hex = v[0] == '#' ? v.substr(1) : v;
  // Three or six hex digits count with or without the #, so "ff0000" becomes "#ff0000". Other
  // values must consist of letters alone, which lets colour names through and keeps semicolons and
  // brackets out of the style.
  bool is_hex = (hex.size() == 3 || hex.size() == 6) &&
                hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (is_hex) return "#" + hex;
  bool word = !v.empty() && v.size() < 24;
  for (char ch : v) word = word && isalpha(static_cast<unsigned char>(ch));
  return word ? Lower(v) : "";
}

/* A CSS length from an HTML length ("120", "50%"), "" when it is none. */
std::string CssLength(const std::string& raw) {
  std::string v = Trim(raw);
  if (AllDigits(v)) return v + "px";
  if (v.size() > 1 && v.back() == '%' && AllDigits(v.substr(0, v.size() - 1))) return v;
  return "";
}

// Turns a comma-separated list into quoted names: "Arial, Helvetica" gives 'Arial', 'Helvetica'.
// Characters other than letters, digits, blanks and hyphens are left out, quotes among them, so a
// name cannot end its own quoting or the declaration.
std::string CssFontFamily(const std::string& raw) {
  std::string out, name;
  for (size_t i = 0; i <= raw.size(); i++) {
    char ch = i < raw.size() ? raw[i] : ',';
    if (ch == ',') {
      name = Trim(name);
      if (!name.empty()) out += (out.empty() ? "" : ", ") + ("'" + name + "'");
      name.clear();
    } else if (isalnum(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '-') {
      name.push_back(ch);
    }
  }
  return out;
}

/* <font size>: 1 to 7, or relative to the default 3. */
std::string CssFontSize(const std::string& raw) {
  static const char* const kSizes[] = {"0.63em", "0.82em", "1em", "1.13em", "1.5em", "2em", "3em"};
  std::string v = Trim(raw);
  if (v.empty()) return "";
  int sign = v[0] == '+' ? 1 : v[0] == '-' ? -1 : 0;
  std::string digits = sign ? v.substr(1) : v;
  if (!AllDigits(digits) || digits.size() > 2) return "";
  int n = std::stoi(digits);
  // A sign makes the number an offset from 3, and the result is held within 1 to 7: "+1" gives 4
  // and 1.13em; "-5" gives -2, is raised to 1 and gives 0.63em.
  n = sign ? 3 + sign * n : n;
  n = n < 1 ? 1 : n > 7 ? 7 : n;
  return kSizes[n - 1];
}

std::string CssAlign(const std::string& raw) {
  std::string v = Lower(Trim(raw));
  if (v == "left" || v == "right" || v == "center" || v == "justify") return v;
  if (v == "middle") return "center";
  return "";
}

std::string CssVAlign(const std::string& raw) {
  std::string v = Lower(Trim(raw));
  if (v == "top" || v == "middle" || v == "bottom" || v == "baseline") return v;
  return "";
}

std::string ListStyle(const std::string& raw) {
  static const char* const kTypes[][2] = {
      {"1", "decimal"},     {"a", "lower-alpha"}, {"A", "upper-alpha"}, {"i", "lower-roman"},
      {"I", "upper-roman"}, {"disc", "disc"},     {"circle", "circle"}, {"square", "square"}};
  std::string v = Trim(raw);
  for (const auto& t : kTypes)
    if (v == t[0] || (strlen(t[0]) > 1 && Lower(v) == t[0])) return t[1];
  return "";
}

struct Attrs {
  std::string style, cls;
  // An empty value adds nothing, which is how the Css functions refuse bad input: their results go
  // straight in here. Two calls build "color: red; text-align: left;".
  void css(const char* prop, const std::string& value) {
    if (!value.empty()) style += std::string(style.empty() ? "" : " ") + prop + ": " + value + ";";
  }
  void add_class(const char* c) {
    if (c) cls += std::string(cls.empty() ? "" : " ") + c;
  }
};

/* Presentational attributes of el become CSS in *a; attributes that keep
   their meaning in the target are copied to node. */
void ConvertAttrs(Conv* c, const GumboElement* el, xmlNodePtr node, Attrs* a) {
  const bool img = el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE;
  const bool cell = el->tag == GUMBO_TAG_TD || el->tag == GUMBO_TAG_TH;
  // An attribute no branch names is left out, the source's own class and style among them. id is
  // written by EmitId; href, src and alt by the callers.
  for (unsigned i = 0; i < el->attributes.length; i++) {
    const GumboAttribute* at = static_cast<const GumboAttribute*>(el->attributes.data[i]);
    std::string name = Lower(at->name), v = CleanText(at->value);
    if (name.compare(0, 2, "on") == 0) {
      c->handlers++;
    } else if (name == "title" && !v.empty()) {
      xmlSetProp(node, BAD_CAST "title", BAD_CAST v.c_str());
    } else if (name == "lang" && IsLanguageTag(Trim(v))) {
      if (!c->oeb) xmlSetProp(node, BAD_CAST "lang", BAD_CAST Trim(v).c_str());
      xmlNodeSetLang(node, BAD_CAST Trim(v).c_str());
    } else if (name == "dir" && !c->oeb && (Lower(v) == "ltr" || Lower(v) == "rtl")) {
      xmlSetProp(node, BAD_CAST "dir", BAD_CAST Lower(v).c_str());
    } else if (name == "align") {
      if (img || el->tag == GUMBO_TAG_TABLE) {
        std::string al = Lower(Trim(v));
        if (al == "left" || al == "right") a->css("float", al);
        if (al == "center" && !img) a->css("margin", "0 auto");
        if (img && (al == "top" || al == "middle" || al == "bottom")) a->css("vertical-align", al);
      } else {
        a->css("text-align", CssAlign(v));
      }
    } else if (name == "valign") {
      a->css("vertical-align", CssVAlign(v));
    } else if (name == "bgcolor") {
      a->css("background-color", CssColor(v));
    } else if (name == "color" || (name == "text" && el->tag == GUMBO_TAG_BODY)) {
      a->css("color", CssColor(v));
    } else if (name == "face" && el->tag == GUMBO_TAG_FONT) {
      a->css("font-family", CssFontFamily(v));
    } else if (name == "size" && el->tag == GUMBO_TAG_FONT) {
      a->css("font-size", CssFontSize(v));
    } else if ((name == "width" || name == "height") && img && AllDigits(Trim(v))) {
      xmlSetProp(node, BAD_CAST name.c_str(), BAD_CAST Trim(v).c_str());
    } else if ((name == "width" || name == "height") && el->tag != GUMBO_TAG_HR) {
      a->css(name.c_str(), CssLength(v));
    } else if (name == "nowrap" && cell) {
      a->css("white-space", "nowrap");
    } else if ((name == "colspan" || name == "rowspan") && cell && AllDigits(Trim(v)) &&
               std::stoi(Trim(v)) >= 1) {
      xmlSetProp(node, BAD_CAST name.c_str(), BAD_CAST Trim(v).c_str());
    } else if (name == "span" && (el->tag == GUMBO_TAG_COL || el->tag == GUMBO_TAG_COLGROUP) &&
               AllDigits(Trim(v)) && std::stoi(Trim(v)) >= 1) {
      xmlSetProp(node, BAD_CAST "span", BAD_CAST Trim(v).c_str());
    } else if (name == "border" && el->tag == GUMBO_TAG_TABLE && AllDigits(Trim(v)) &&
               std::stoi(Trim(v)) > 0) {
      a->css("border", Trim(v) + "px solid");
      a->add_class("grid");
    } else if (name == "type" &&
               (el->tag == GUMBO_TAG_OL || el->tag == GUMBO_TAG_UL || el->tag == GUMBO_TAG_LI)) {
      a->css("list-style-type", ListStyle(v));
    } else if ((name == "start" && el->tag == GUMBO_TAG_OL) ||
               (name == "value" && el->tag == GUMBO_TAG_LI)) {
      if (!c->oeb && AllDigits(Trim(v)))
        xmlSetProp(node, BAD_CAST name.c_str(), BAD_CAST Trim(v).c_str());
    } else if (name == "scope" && el->tag == GUMBO_TAG_TH && !c->oeb) {
      std::string sc = Lower(Trim(v));
      if (sc == "row" || sc == "col" || sc == "rowgroup" || sc == "colgroup")
        xmlSetProp(node, BAD_CAST "scope", BAD_CAST sc.c_str());
    }
  }
}

/* Writes the element's anchor when it is kept: KeepAnchors keeps every
   anchor, otherwise only those a link (or the navigation) targets. A
   repeated id is dropped. Returns whether an id was written. */
bool EmitId(Conv* c, const GumboElement* el, xmlNodePtr node) {
  std::string id = SanitizeId(RawId(el));
  // The next entry of headings belongs to this element and supplies its id, be it from the source
  // or made by NameHeadings. The counter moves before the early returns below, so also when no id
  // is written; otherwise later headings would take their neighbours' ids.
  if (NavLevel(el)) {
    const std::vector<Heading>& hs = c->book->docs[c->doc].headings;
    if (c->heading < hs.size() && !hs[c->heading].id.empty()) id = hs[c->heading].id;
    c->heading++;
  }
  if (id.empty() || c->emitted.count(id)) return false;
  if (!c->book->project->keep_anchors && !c->book->targeted.count({c->doc, id})) return false;
  c->emitted.insert(id);
  xmlSetProp(node, BAD_CAST "id", BAD_CAST id.c_str());
  return true;
}

/* The href a link gets in the book, "" when the link is removed (logged). */
std::string LinkHref(Conv* c, const char* raw) {
  const Book& b = *c->book;
  const SourceDoc& d = b.docs[c->doc];
  Href h = ResolveHref(b, c->doc, raw);
  if (h.kind == Href::kExternal) return h.url;
  if (h.kind == Href::kFile) h.why = "the file is not part of the book";
  if (h.kind != Href::kDoc) {
    // The reason text itself marks this case: javascript links are only counted, and LogRemovals
    // reports their number in one line. Other wording from ResolveHref would send them to the note
    // below.
    if (h.why.compare(0, 10, "javascript") == 0) {
      c->js_urls++;
    } else {
      c->log->note(d.path + ": link \"" + raw + "\" removed: " + h.why);
    }
    return "";
  }
  const SourceDoc& t = b.docs[h.doc];
  // A fragment missing from the target's ids would be a dead reference, so the link falls back to
  // the document's start. This reads the ids of other documents, so all sources must have been
  // scanned before the first conversion.
  if (!h.fragment.empty() && !t.ids.count(h.fragment)) {
    c->log->note(d.path + ": link \"" + raw + "\": no anchor \"" + h.fragment + "\" in " + t.path +
                 "; it now leads to the start of that document");
    h.fragment.clear();
  }
  std::string frag = h.fragment.empty() ? "" : "#" + h.fragment;
  if (h.doc == c->doc && !frag.empty()) return frag;
  return RelativeHref(d.out_name, t.out_name) + frag;
}

/* An image that is in the book, or its alt text when it is not. */
void EmitImage(Conv* c, const GumboElement* el, Sink* s) {
  const char* src = Attr(el, "src");
  const char* alt = Attr(el, "alt");
  int res = -1;
  if (src && !(c->oeb && c->pre)) {
    Href h = ResolveHref(*c->book, c->doc, src);
    auto it = c->book->res_index.find(h.url);
    bool inside = Inside(h.url, c->book->docs[c->doc].dir);
    // The image must resolve to a file, pass Inside for the document's folder and have an entry in
    // res_index. Failing one of these, res stays -1 and only the alt text is written.
    if (h.kind == Href::kFile && inside && it != c->book->res_index.end()) res = it->second;
  }
  if (res < 0) {
    if (alt) PutText(c, s, alt);
    return;
  }
  xmlNodePtr img = NewElement(c, "img");
  xmlSetProp(img, BAD_CAST "src",
             BAD_CAST RelativeHref(c->book->docs[c->doc].out_name, c->book->resources[res].out_name)
                 .c_str());
  xmlSetProp(img, BAD_CAST "alt", BAD_CAST CleanText(alt ? alt : "").c_str());
  Attrs a;
  ConvertAttrs(c, el, img, &a);
  EmitId(c, el, img);
  if (!a.style.empty()) xmlSetProp(img, BAD_CAST "style", BAD_CAST a.style.c_str());
  Put(c, s, img, false);
}

/* Elements an OEB pre may hold; the others are unwrapped there. */
bool OebPreAllows(const char* name) {
  static const char* const kAllowed[] = {"a",    "abbr", "acronym", "b",  "br",  "cite",
                                         "code", "dfn",  "em",      "i",  "kbd", "q",
                                         "samp", "span", "strong",  "tt", "var"};
  for (const char* a : kAllowed)
    if (!strcmp(name, a)) return true;
  return false;
}

/* The element name written for el, nullptr to unwrap it. */
const char* OutName(Conv* c, const GumboNode* n, const Rule& r, const Sink* s) {
  const GumboElement* el = &n->v.element;
  const char* name = c->oeb ? r.oeb : r.epub;
  bool blocky = c->blocky.count(n) > 0;
  // An li or dt outside its list would be invalid, so it becomes a div. s->mode is that of the
  // container actually being filled, not of the source parent.
  if (el->tag == GUMBO_TAG_LI && s->mode != kList) name = "div";
  if ((el->tag == GUMBO_TAG_DT || el->tag == GUMBO_TAG_DD) && s->mode != kDefList) name = "div";
  if (blocky && r.kind == kInline) name = "div";
  if (blocky && r.kind == kText && el->tag != GUMBO_TAG_CAPTION) name = "div";
  // In EPUB an a may hold blocks and stays an a, as ins and del do in both flavours; other
  // elements of this kind turn into a div.
  if (blocky && r.kind == kSpanLike && (el->tag != GUMBO_TAG_A || c->oeb) &&
      el->tag != GUMBO_TAG_INS && el->tag != GUMBO_TAG_DEL)
    name = "div";
  if (c->oeb && c->pre && !OebPreAllows(name)) return nullptr;
  return name;
}

/* A definition list holds groups of dt followed by dd: an empty dt goes
   before a leading dd (stray content is wrapped in one), an empty dd after
   a trailing dt. */
void FixDefList(Conv* c, xmlNodePtr dl) {
  xmlNodePtr first = nullptr, last = nullptr;
  // Text nodes are stepped over to find the first and last elements, and a list without elements
  // is left alone. A list holding only a dd ends up as an empty dt and that dd.
  for (xmlNodePtr k = dl->children; k; k = k->next) {
    if (k->type != XML_ELEMENT_NODE) continue;
    if (!first) first = k;
    last = k;
  }
  if (first && Named(first, "dd")) xmlAddPrevSibling(first, NewElement(c, "dt"));
  if (last && Named(last, "dt")) xmlAddNextSibling(last, NewElement(c, "dd"));
}

// Writes one element and its content: it chooses the output name, converts the attributes,
// attaches the node to the parent's sink and then fills it through a sink of its own. Attaching
// comes before filling, so the document owns the node while the recursion runs.
void EmitElement(Conv* c, const GumboNode* n, Sink* s, int depth) {
  const GumboElement* el = &n->v.element;
  const Rule& r = RuleOf(el);
  // Only the outermost element of a dropped subtree is counted, here and for deep, since the
  // return below keeps the recursion out: an svg with twenty shapes counts as one.
  if (el->tag_namespace != GUMBO_NAMESPACE_HTML) c->foreign++;
  if (depth > kMaxDepth) c->deep++;
  if (r.kind == kDrop || depth > kMaxDepth) return;
  if (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE) return EmitImage(c, el, s);
  const char* name = r.kind == kUnwrap ? nullptr : OutName(c, n, r, s);
  if (!name) {
    // Unwrapping bypasses EmitId, which otherwise moves the heading counter, so it is moved here
    // to stay in step with the list ScanNode filled.
    if (NavLevel(el)) c->heading++;
    return EmitChildren(c, el, s, depth);
  }
  xmlNodePtr node = NewElement(c, name);
  Attrs a;
  /* written as another element (a div for inline content holding blocks,
     an li out of its list): the class keeps what it was */
  if (strcmp(name, c->oeb ? r.oeb : r.epub) != 0 && r.epub)
    a.add_class(r.cls ? r.cls : gumbo_normalized_tagname(el->tag));
  else
    a.add_class(r.cls);
  ConvertAttrs(c, el, node, &a);
  bool has_id = EmitId(c, el, node);
  if (el->tag == GUMBO_TAG_A) {
    const char* raw = Attr(el, "href");
    std::string href = raw ? LinkHref(c, raw) : "";
    if (!href.empty() && !strcmp(name, "a"))
      xmlSetProp(node, BAD_CAST "href", BAD_CAST href.c_str());
    // An a left without href, id and style has no use. It can be freed here because it is not
    // attached yet, and its children go to the parent's sink instead.
    if (href.empty() && !has_id && a.style.empty()) {
      xmlFreeNode(node);
      return EmitChildren(c, el, s, depth);
    }
  }
  if (!a.cls.empty()) xmlSetProp(node, BAD_CAST "class", BAD_CAST a.cls.c_str());
  if (!a.style.empty()) xmlSetProp(node, BAD_CAST "style", BAD_CAST a.style.c_str());
  // What the parent sees depends on the name written as well as on the rule: a span turned into a
  // div is a block to Put and gets no p around it in an OEB body.
  bool block = r.kind == kBlock || r.kind == kText || !strcmp(name, "div") || !strcmp(name, "hr") ||
               c->blocky.count(n);
  Put(c, s, node, block);
  if (r.kind == kVoid) return;
  Sink inner{node, ModeFor(c, name)};
  bool pre = !strcmp(name, "pre");
  c->pre += pre;
  EmitChildren(c, el, &inner, depth);
  c->pre -= pre;
  if (inner.mode == kDefList) FixDefList(c, node);
}

void EmitNode(Conv* c, const GumboNode* n, Sink* s, int depth) {
  switch (n->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      PutText(c, s, n->v.text.text);
      return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      EmitElement(c, n, s, depth);
      return;
    default:
      return;
  }
}

// A separate walk is needed because the conversion starts at the body, which misses scripts in the
// head, and drops scripts in the body without counting them.
int CountScripts(const GumboNode* n, int depth) {
  if (!IsElement(n) || depth > kMaxDepth) return 0;
  int count = n->v.element.tag == GUMBO_TAG_SCRIPT;
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    count += CountScripts(static_cast<const GumboNode*>(kids.data[i]), depth + 1);
  return count;
}

/* OEB 1.2 content models that HTML does not have: lists, tables and their
   parts need at least one child element, a tfoot comes before the tbody. */
void FixOebModels(xmlNodePtr n) {
  // Children come first, so removal works its way up: an empty tr goes, which leaves its tbody
  // empty, and then the table. next is saved beforehand because the call may free k.
  for (xmlNodePtr k = n->children; k;) {
    xmlNodePtr next = k->next;
    if (k->type == XML_ELEMENT_NODE) FixOebModels(k);
    k = next;
  }
  if (n->type != XML_ELEMENT_NODE) return;
  static const char* const kNeedKids[] = {"ul",    "ol",    "dl",    "tr",      "thead",
                                          "tbody", "tfoot", "table", "colgroup"};
  bool kids = false;
  for (xmlNodePtr k = n->children; k; k = k->next)
    kids |= k->type == XML_ELEMENT_NODE && !Named(k, "caption") && !Named(k, "colgroup");
  for (const char* name : kNeedKids) {
    if (Named(n, name) && !kids && strcmp(name, "colgroup") != 0) {
      /* a table without rows keeps its caption's text as a paragraph */
      xmlNodePtr caption = n->children;
      while (caption && !Named(caption, "caption")) caption = caption->next;
      // The caption is moved in front of the table before the table is freed with all it still
      // holds. The loop over the parent's children has already saved its next node, so it does not
      // visit the new p.
      if (Named(n, "table") && caption) {
        xmlUnlinkNode(caption);
        xmlNodeSetName(caption, BAD_CAST "p");
        xmlSetProp(caption, BAD_CAST "class", BAD_CAST "caption");
        xmlAddPrevSibling(n, caption);
      }
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      return;
    }
  }
  if (!Named(n, "table")) return;
  xmlNodePtr tfoot = nullptr, tbody = nullptr;
  for (xmlNodePtr k = n->children; k; k = k->next) {
    if (Named(k, "tfoot") && !tfoot) tfoot = k;
    if (Named(k, "tbody") && !tbody) tbody = k;
  }
  // xmlAddPrevSibling unlinks the tfoot from its old place first, so this moves it and leaves no
  // copy behind.
  if (tfoot && tbody) xmlAddPrevSibling(tbody, tfoot);
  // Without a tbody, the head and foot are renamed to serve as one: a table with a thead alone
  // ends up with a single tbody.
  if (!tbody) {
    for (xmlNodePtr k = n->children; k; k = k->next)
      if (Named(k, "thead") || Named(k, "tfoot")) xmlNodeSetName(k, BAD_CAST "tbody");
  }
}

void EmitHead(Conv* c, xmlNodePtr html) {
  const Book& b = *c->book;
  xmlNodePtr head = xmlNewChild(html, c->ns, BAD_CAST "head", nullptr);
  xmlNodePtr title = xmlNewChild(head, c->ns, BAD_CAST "title", nullptr);
  // Added in a second step because the content argument of xmlNewChild is read for entity
  // references, so a title such as "A & B" would need escaping there; here it is raw text.
  xmlNodeAddContent(title, BAD_CAST CleanText(DocTitle(b, c->doc).c_str()).c_str());
  xmlNodePtr link = xmlNewChild(head, c->ns, BAD_CAST "link", nullptr);
  xmlSetProp(link, BAD_CAST "rel", BAD_CAST "stylesheet");
  xmlSetProp(link, BAD_CAST "type", BAD_CAST(c->oeb ? "text/x-oeb1-css" : "text/css"));
  xmlSetProp(link, BAD_CAST "href",
             BAD_CAST RelativeHref(b.docs[c->doc].out_name, b.stylesheet).c_str());
}

void LogRemovals(Conv* c, int scripts) {
  const std::string& path = c->book->docs[c->doc].path;
  struct {
    int count;
    const char* what;
  } const kRemoved[] = {{scripts, "script element(s)"},
                        {c->handlers, "event handler attribute(s)"},
                        {c->js_urls, "javascript: URL(s)"},
                        {c->foreign, "inline SVG or MathML element(s)"},
                        {c->deep, "element(s) nested too deeply"}};
  for (const auto& r : kRemoved)
    if (r.count) c->log->note(path + ": removed " + std::to_string(r.count) + " " + r.what);
}

}  // namespace

// The second pass over one source: parses its text again and returns the finished document as
// UTF-8 XML. It needs the ids and headings from the scans and the output names of documents and
// resources, and must run while d.text is still there.
std::string ConvertSource(const Book& book, int doc, BuildLog* log) {
  const SourceDoc& d = book.docs[doc];
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, d.text.data(), d.text.size());
  // The initialisers follow the order of Conv's members. ns stays null until the html element
  // exists to declare the namespace on; EmitHead and NewElement use it, so they come after that.
  Conv c{&book, doc, book.flavor == Flavor::kOeb, log, xmlNewDoc(BAD_CAST "1.0"), nullptr};
  if (c.oeb)
    xmlCreateIntSubset(c.xdoc, BAD_CAST "html", BAD_CAST kOebDocPublic, BAD_CAST kOebDocSystem);
  else
    xmlCreateIntSubset(c.xdoc, BAD_CAST "html", nullptr, nullptr);
  xmlNodePtr html = xmlNewDocNode(c.xdoc, nullptr, BAD_CAST "html", nullptr);
  xmlDocSetRootElement(c.xdoc, html);
  c.ns = xmlNewNs(html, BAD_CAST kXhtmlNs, nullptr);
  xmlSetNs(html, c.ns);
  if (!c.oeb) xmlSetProp(html, BAD_CAST "lang", BAD_CAST book.language.c_str());
  xmlNodeSetLang(html, BAD_CAST book.language.c_str());
  EmitHead(&c, html);
  xmlNodePtr body = xmlNewChild(html, c.ns, BAD_CAST "body", nullptr);
  if (const GumboNode* gbody = Child(out->root, GUMBO_TAG_BODY)) {
    // Has to precede the emission: an element's output name is chosen before its children are
    // visited, yet depends on whether blocks lie below it.
    MarkBlocky(&c, gbody, 0);
    Attrs a;
    // The rules unwrap body, so it is written by hand here, which lets its bgcolor and text
    // attributes become CSS on the new body.
    ConvertAttrs(&c, &gbody->v.element, body, &a);
    if (!a.style.empty()) xmlSetProp(body, BAD_CAST "style", BAD_CAST a.style.c_str());
    Sink s{body, ModeFor(&c, "body")};
    EmitChildren(&c, &gbody->v.element, &s, 0);
  }
  if (c.oeb) {
    FixOebModels(body);
    bool any = false;
    // Checked after FixOebModels, which can remove the last element, for instance an empty table.
    // A body left without elements then gets a div.
    for (xmlNodePtr k = body->children; k; k = k->next) any |= k->type == XML_ELEMENT_NODE;
    if (!any) xmlNewChild(body, c.ns, BAD_CAST "div", nullptr);
  }
  LogRemovals(&c, CountScripts(out->root, 0));
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(c.xdoc, &mem, &size, "UTF-8");
  std::string result = mem ? std::string(reinterpret_cast<char*>(mem), size) : "";
  xmlFree(mem);
  xmlFreeDoc(c.xdoc);
  return result;
}

// Converts the documents in parallel and returns them in the order of book->docs. The vectors are
// sized beforehand, so each task writes to its own elements and none is moved. The source texts
// are used up, so a second call would find nothing to convert.
std::vector<std::string> ConvertAll(Book* book, BuildLog* log) {
  int n = int(book->docs.size());
  std::vector<std::string> docs(n);
  // Each conversion logs to its own BuildLog. Merging them by index afterwards keeps the order of
  // the notes the same from run to run, whichever thread ends first.
  std::vector<BuildLog> logs(n);
  xmlInitParser(); /* libxml2's globals, before the threads use it */
  ParallelFor(n, [book, &docs, &logs](int i) {
    docs[i] = ConvertSource(*book, i, &logs[i]);
    // Releases the source once it is converted. Conversions running at the same time may read this
    // document's ids and names but not its text, so the write does not get in their way.
    book->docs[i].text = std::string();
  });
  for (BuildLog& l : logs)
    for (std::string& line : l.lines) log->note(std::move(line));
  return docs;
}

}  // namespace pub
