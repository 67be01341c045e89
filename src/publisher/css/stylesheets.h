/*
** The sources' own stylesheets in the book: their linked and <style>
** sheets and style attributes, read with cssparse.h and made safe, their
** local images and fonts embedded, each shared sheet written once.
**
** Class names: every content document links the sheets of its own source
** only, in the source's order and before the engine's stylesheet, so two
** sources whose sheets give one class different rules each keep theirs.
** What remains is a clash with the classes the engine itself writes (an
** element's former tag name, "grid", ...): a source class that is one of
** those, or that begins with "src-", is written "src-" + name, in the
** document and in the selectors of every sheet alike (BookClass). Ids a
** sheet selects are kept in the documents.
*/
#ifndef QV_PUBLISHER_STYLESHEETS_H
#define QV_PUBLISHER_STYLESHEETS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* A stylesheet file larger than this is left out. */
constexpr size_t kMaxSheetBytes = 8u << 20;

/* Whether a link's type attribute serves its target as CSS: text/css,
   perhaps with parameters. */
bool CssType(const std::string& type);

/* What making CSS safe left out, by kind, for the log. */
struct CssDrops {
  enum Kind {
    kUnparsed, /* declarations and rules that do not parse */
    kFixed,    /* position: fixed */
    kScript,   /* expression(), javascript:, progid:, behavior, -moz-binding */
    kRemote,   /* remote url()s and @imports, never fetched */
    kLocal,    /* url()s to local files that are not embedded */
    kFontFace, /* @font-face rules without a local font */
    kAtRule,   /* at-rules a book does not take */
    kOeb,      /* properties outside the Open eBook 1.2 CSS subset */
    kBidi,     /* direction and unicode-bidi, which EPUB forbids */
    kUnknown,  /* declarations of properties CSS does not have */
    kSelector, /* rules whose selector does not parse */
    kLevel4,   /* rules with Level 4 selectors epubcheck cannot read */
    kRejected, /* values a book's validator rejects and nothing can stand for */
    kKinds
  };
  int count[kKinds] = {};
  bool any() const;
  /* "2 remote url(s) (never fetched), 1 position: fixed", "" when none. */
  std::string Describe() const;
};

/* The class name written in the book for source class cls (see above). */
std::string BookClass(const std::string& cls);

/* A source's class attribute as written in the book: each name through
   BookClass, blank-separated, "" when it holds none. */
std::string BookClassList(const std::string& classes);

/* For the first pass: appends to *images the real paths of the local
   files that style attribute style of source doc references with url(). */
void StyleAttrImages(const Book& book, int doc, const std::string& style,
                     std::vector<std::string>* images);

/* After the first pass, before the images are processed: reads, parses
   and makes safe every stylesheet the sources use (SourceDoc::style_refs)
   and the local sheets they @import, adds the images they reference to
   resources (AddImage), fills each document's sheets and *sheet_ids, and
   logs one line per sheet that lost something. A linked or imported file
   is a sheet only when it is named .css (or linked with type text/css),
   is text, and keeps a rule after filtering; a sheet that is not, and
   every <style> that keeps nothing, is left out with every link to it,
   one log line per folder of sources and href or text (the same for
   every linked file, so that the log tells nothing of files the book
   does not hold). Returns the sheets and the fonts they embed, to be
   added to the resources once the images are processed (which renumbers
   them). */
std::vector<Resource> CollectStylesheets(const Book& book, std::vector<SourceDoc>* docs,
                                         ResourceSet* resources, std::set<std::string>* sheet_ids,
                                         BuildLog* log);

/* True when r is one of the book's stylesheets (its text FinishStylesheets
   resolves). */
bool IsStylesheet(const Resource& r);

/* After the output names are chosen: writes each sheet's text with its
   references relative to where the sheet lies in the book; a declaration
   whose image was left out since goes too. Reads the book's names;
   rewrites the sheets among *resources (those of book). */
void FinishStylesheets(const Book& book, ResourceSet* resources);

/* Style attribute style of source doc as the book writes it: made safe as
   a sheet's declarations are, url()s to the book's images relative to the
   document; "" when nothing is left. Counts what it leaves out in *drops.
   Only reads the book. */
std::string SafeStyleAttr(const Book& book, int doc, const std::string& style, CssDrops* drops);

}  // namespace pub

#endif /* QV_PUBLISHER_STYLESHEETS_H */
