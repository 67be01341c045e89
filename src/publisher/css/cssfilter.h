/*
** Making CSS safe for a book: one filter over the rules of a stylesheet or
** the declarations of a style attribute (cssparse.h) that keeps what a
** book may hold, writes class selectors through BookClass and url()s as
** references into the book, and counts what it leaves out (CssDrops).
*/
#ifndef QV_PUBLISHER_CSSFILTER_H
#define QV_PUBLISHER_CSSFILTER_H

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/css/cssparse.h"
#include "publisher/css/stylesheets.h"

namespace pub {

/* The three uses of the one filter. */
enum CssMode {
  kListImages, /* first pass: a style attribute's local url()s, nothing written */
  kCollect,    /* before naming: sheets; url()s become markers of resources */
  kAttribute,  /* the conversion: a style attribute, url()s to the book's images */
};

/* Until the output names are chosen, a sheet's text refers to a resource
   by a marker holding its real path, and a declaration that refers to one
   is bracketed, so that it goes when an image in it is left out later.
   These control characters never occur in CSS read by Tokenize. */
constexpr char kRefOpen = '\x01', kRefClose = '\x02', kDeclOpen = '\x03', kDeclClose = '\x04';

/* The collection of a book's sheets, which the filter asks (kCollect) for
   what a sheet references. */
class SheetCollector {
 public:
  /* The local font at real path real, for a @font-face of source doc: its
     real path once read, "" when it is left out (logged). */
  virtual std::string Font(int doc, const std::string& real) = 0;
  /* Adds the local image at real path real (AddImage): false when it is
     left out (logged). */
  virtual bool Image(int doc, const std::string& real) = 0;
  /* Collects (once) the sheet at real path real that a sheet of source doc
     @imports, depth @imports deep: its real_path in the collection, ""
     when it is left out or is being read (a cycle). */
  virtual std::string Import(int doc, const std::string& real, int depth) = 0;
  /* Notes that a selector selects id, which the documents then keep. */
  virtual void SelectsId(const std::string& id) = 0;

 protected:
  ~SheetCollector() = default;
};

/* One run of the filter over one stylesheet or style attribute. */
struct CssFilter {
  CssMode mode;
  const Book* book;
  SheetCollector* col = nullptr; /* kCollect */
  int doc = 0;                   /* the source, for resources and the log */
  std::string base;              /* where relative url()s start from */
  bool oeb = false;
  const css::TokenList* t = nullptr;
  int depth = 0; /* kCollect: how many @imports led to this sheet */
  CssDrops drops;
  /* Declarations, @font-face rules and @imports written: a sheet or
     attribute with none holds nothing a reading system would apply. (A
     declaration bracketed by kDeclOpen still goes later when its image is
     left out.) */
  int kept = 0;
  std::vector<std::string>* images = nullptr; /* kListImages */
  void drop(CssDrops::Kind k) { drops.count[k]++; }
};

/* What rule applies to a declaration, besides the general ones. */
enum DeclContext { kInRule, kInFontFace, kInPage, kInAttribute };

/* The declarations of block r, kept ones appended to *out. */
void KeepDeclarations(CssFilter* f, css::Range r, DeclContext ctx, std::string* out);

/* The rules of r (top: a whole sheet, where @import may come first; depth:
   how deep in @media and @supports), kept ones appended to *out. */
void KeepRules(CssFilter* f, css::Range r, bool top, int depth, std::string* out);

}  // namespace pub

#endif /* QV_PUBLISHER_CSSFILTER_H */
