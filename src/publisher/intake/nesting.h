/*
** A cheap pre-scan of an HTML source's markup, run before the parser sees
** the document: the parser's time and memory grow with nesting depth, with
** the formatting elements it reopens and with the attributes of a tag, so a
** source whose markup would cost more than its size allows is refused here,
** before the cost is spent (parse.h holds the limits the parse enforces).
*/
#ifndef QV_PUBLISHER_NESTING_H
#define QV_PUBLISHER_NESTING_H

#include <gumbo.h>

#include <string>

namespace pub {

/* The deepest element nesting a source may have; deeper ones are refused. */
constexpr int kMaxNesting = 1000;

/* The most attributes one tag of an image or a source may have. No real
   document comes near it (a drawing program's root element has about 20).
   The parsers check each new attribute against all earlier ones of its
   tag, so a tag costs them the square of its count: at this bound a
   source made of such tags costs about what one of ordinary tags does. */
constexpr int kMaxAttributes = 512;

/* Elements the parser may create (tags, the formatting elements it reopens
   and the ones it inserts): one per kBytesPerElement bytes of source, plus a
   constant. Plain markup needs at least three bytes a tag, so only reopened
   elements come near. */
constexpr long long kBytesPerElement = 3;
constexpr long long kElementsBase = 100000;

/* The parser's work (the open elements and active formatting elements each
   token can make it walk, and the attribute pairs it compares) per byte of
   source, plus a constant. */
constexpr long long kWorkPerByte = 16;
constexpr long long kWorkBase = 20000000;

/* What the pre-scan found: an estimate of the parser's own figures (depth
   counts html and body), above them on the documents tested but not on
   every one (see ParseHtml, which enforces the limits in the parse). It
   stops early, with a figure above its limit, once one is exceeded. */
struct MarkupCost {
  int depth = 0;          /* the deepest element of the tree the parser builds */
  int attributes = 0;     /* the most attributes on one tag */
  long long elements = 0; /* elements the parser creates */
  long long work = 0;     /* steps the parser walks (see kWorkPerByte) */
};

/* Measures html (UTF-8) in one pass over its tags, following the parser's
   rules for the stack of open elements and the list of active formatting
   elements (the ones it reopens after a block closed over them) without
   building a tree. Stops as soon as depth exceeds depth_limit or the work or
   the elements exceed their budget for html's size. */
MarkupCost MeasureMarkup(const std::string& html, int depth_limit = kMaxNesting);

/* Why the parser must not be given html, as the end of a sentence that
   starts with the source's name ("nests elements more than ..."); "" when
   its markup is within every limit above. */
std::string MarkupProblem(const std::string& html);

/* The estimated depth alone: MeasureMarkup(html, limit).depth. */
int EstimateNesting(const std::string& html, int limit = kMaxNesting);

/* The options every parse of a source uses: the parser records no errors
   (the engine reads none, and each one copies the stack of open elements). */
const GumboOptions* ParseOptions();

}  // namespace pub

#endif /* QV_PUBLISHER_NESTING_H */
