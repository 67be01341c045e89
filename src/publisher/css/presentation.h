/*
** Presentational attributes to CSS: what HTML's align, bgcolor, font face,
** border and the like become in a book, one table row per attribute.
*/
#ifndef QV_PUBLISHER_PRESENTATION_H
#define QV_PUBLISHER_PRESENTATION_H

#include <gumbo.h>

#include <set>
#include <string>

#include "publisher/book.h"

struct _xmlNode;

namespace pub {

/* The style and class attributes an element gets, built up in order. */
struct StyleAttrs {
  std::string style; /* CSS declarations, "prop: value;" each */
  std::string cls;   /* class names, blank-separated */
  /* Adds the declaration prop: value, unless value is "". */
  void css(const char* prop, const std::string& value);
  /* Adds class c, unless it is null. */
  void add_class(const char* c);
};

/* What ConvertAttrs left out that the conversion reports in its log. */
struct DroppedAttrs {
  int handlers = 0;            /* event handler attributes (on...) */
  std::set<std::string> langs; /* lang values that are no language tag (IsLanguageTag) */
};

/* The attributes of el for the target (Open eBook when oeb, else EPUB):
   presentational ones become CSS or classes in *a; those that keep their
   meaning there (title, lang, dir, sizes, spans, list numbers, scope) are
   set on node, when their values are sound. Everything else is left out;
   event handlers and bad language tags are counted in *dropped. */
void ConvertAttrs(const GumboElement* el, bool oeb, _xmlNode* node, StyleAttrs* a,
                  DroppedAttrs* dropped);

/* The padding that the cellpadding of cell's table (a td or th) gives it,
   as CSS ("4px"), "" when there is none. */
std::string CellPadding(const GumboNode* cell);

/* The image URL of el's legacy background attribute, as written (on
   body, table, its row groups, rows and cells of an EPUB book: Open eBook's
   CSS has no background image); null when it sets none. The first pass
   takes the image as it takes an <img src>. */
const char* BackgroundAttr(const GumboElement* el, bool oeb);

/* The background-image that el's background attribute gives it in source
   doc of book, its image's URL relative to the document ("url(\"tile.png\")");
   "" when it has none or its image is not in the book (the first pass
   logged why). */
std::string BackgroundImage(const Book& book, int doc, const GumboElement* el);

/* The colour of links that body's link attribute sets, as CSS, "" when it
   sets none. A book has no visited or active links to show otherwise:
   vlink and alink have no equivalent. */
std::string LinkColor(const GumboElement* body);

}  // namespace pub

#endif /* QV_PUBLISHER_PRESENTATION_H */
